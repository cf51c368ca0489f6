#include "support/local_time.hpp"

namespace tideloom::support {

std::optional<LocalTime> localTime(std::time_t seconds) {
  LocalTime local;
  if (localtime_s(&local.fields, &seconds) != 0) return std::nullopt;
  // The local fields read as if they were UTC, less the moment itself, is the offset.
  std::tm asUtc = local.fields;
  const std::time_t shifted = _mkgmtime(&asUtc);
  if (shifted == static_cast<std::time_t>(-1)) return std::nullopt;
  local.utcOffsetSeconds = static_cast<long>(shifted - seconds);
  return local;
}

}  // namespace tideloom::support
