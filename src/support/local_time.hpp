#pragma once
// The local time of a moment with its offset from UTC, from the platform's C library
// (local_time_posix.cpp: localtime_r and tm_gmtoff; local_time_windows.cpp: localtime_s).
#include <ctime>
#include <optional>

namespace tideloom::support {

struct LocalTime {
  std::tm fields{};
  long utcOffsetSeconds = 0;  // east of UTC is positive
};

// nullopt when the C library cannot convert the moment.
std::optional<LocalTime> localTime(std::time_t seconds);

}  // namespace tideloom::support
