// The small helpers of the job runner: short ids, numbers from open maps, byte counts as text.
#include <fmt/core.h>

#include "agent/job.hpp"

namespace tideloom::agent {

std::string shortJobId(std::string_view id) { return std::string(id.substr(0, 8)); }

std::pair<double, bool> toFloat(const client::Json& v) {
  if (!v.is_number()) return {0, false};
  return {v.get<double>(), true};
}

std::string humanBytesUpToEib(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  int64_t divisor = 1024;
  int unit = 0;
  for (int64_t m = n / 1024; m >= 1024; m /= 1024) {
    divisor *= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}iB", static_cast<double>(n) / static_cast<double>(divisor), "KMGTPE"[unit]);
}

}  // namespace tideloom::agent
