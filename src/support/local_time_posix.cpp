/*
 * Converts through localtime_r into a local struct, then copies the offset the library left in
 * tm_gmtoff.
 */
#include "support/local_time.hpp"

namespace tideloom::support {

std::optional<LocalTime> localTime(std::time_t seconds) {
  LocalTime local;
  if (localtime_r(&seconds, &local.fields) == nullptr) return std::nullopt;
  local.utcOffsetSeconds = local.fields.tm_gmtoff;
  return local;
}

}  // namespace tideloom::support
