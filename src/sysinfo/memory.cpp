/*
 * Derives the share of memory in use from two lines of meminfo, found by label in whatever order
 * they come.
 */
#include "support/text.hpp"
#include "sysinfo/proc_text.hpp"
#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {

namespace detail {

double memoryPercent(std::string_view meminfo) {
  double total = 0;
  double available = 0;
  for (std::string_view line : support::splitLines(meminfo, support::FinalNewline::EndsLine)) {
    auto parts = fields(line);
    if (parts.size() < 2) continue;
    // The unit after the number is ignored because it cancels in the ratio: 16000 total and 4000
    // available give 75.
    double value = parseFloat(parts[1]).value_or(0);
    if (parts[0] == "MemTotal:") {
      total = value;
    } else if (parts[0] == "MemAvailable:") {
      available = value;
    }
  }
  // Written as a negation so that a NaN total also ends here, as does a missing one.
  if (!(total > 0)) return 0;
  return (total - available) / total * 100;
}

}  // namespace detail

double readRam(const std::filesystem::path& procRoot) {
  auto text = detail::readWhole(procRoot / "meminfo");
  return text ? detail::memoryPercent(*text) : 0;
}

}  // namespace tideloom::sysinfo
