#include "support/numbers.hpp"
#include "support/text.hpp"
#include "sysinfo/proc_text.hpp"
#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {

namespace detail {

std::pair<int64_t, int64_t> networkTotals(std::string_view netDev) {
  int64_t rx = 0;
  int64_t tx = 0;
  for (std::string_view raw : support::splitLines(netDev, support::FinalNewline::EndsLine)) {
    std::string_view line = trim(raw);
    // The file opens with two header lines: "Inter-|   Receive ..." and " face |bytes ...".
    if (line.empty() || line.starts_with("Inter") || line.starts_with("face")) continue;
    auto parts = fields(line);
    if (parts.size() < 10) continue;
    std::string_view name = parts[0];
    if (name.ends_with(':')) name.remove_suffix(1);
    if (name == "lo") continue;
    // Counters near the int64 limit must not wrap the totals.
    rx = support::addSaturating(rx, parseCounter(parts[1]).value_or(0));
    tx = support::addSaturating(tx, parseCounter(parts[9]).value_or(0));
  }
  return {rx, tx};
}

}  // namespace detail

std::pair<int64_t, int64_t> readNet(const std::filesystem::path& procRoot) {
  auto text = detail::readWhole(procRoot / "net" / "dev");
  if (!text) return {0, 0};
  return detail::networkTotals(*text);
}

}  // namespace tideloom::sysinfo
