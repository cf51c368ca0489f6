#pragma once
// printf-style formatting into a std::string, for the dashboard's fixed C formats ("%.6f",
// "%.0f%%"), whose rounding is the C library's.
#include <string>

namespace tideloom::tui {

[[gnu::format(printf, 1, 2)]] std::string cformat(const char* format, ...);

}  // namespace tideloom::tui
