/*
 * Turns the first field of loadavg into a percentage of the usable processors; -1 tells collect to
 * use the task count instead.
 */
#include "sysinfo/proc_text.hpp"
#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {

double loadPercent(double load, int processors) {
  if (processors < 1) processors = 1;
  double percent = load / processors * 100;
  // A load of 3 on 4 processors gives 75, and 6 gives 150, cut to 100. NaN fails the comparison
  // and passes through.
  return percent > 100 ? 100 : percent;
}

namespace detail {

std::optional<double> loadAverage(std::string_view loadavg) {
  auto parts = fields(loadavg);
  if (parts.empty()) return std::nullopt;
  return parseFloat(parts.front());
}

}  // namespace detail

double readCpu(const std::filesystem::path& procRoot) {
  auto text = detail::readWhole(procRoot / "loadavg");
  if (!text) return -1;
  auto load = detail::loadAverage(*text);
  if (!load) return -1;
  return loadPercent(*load, usableProcessors());
}

}  // namespace tideloom::sysinfo
