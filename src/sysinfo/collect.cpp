#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {

Sample collect(const std::filesystem::path& procRoot) {
  Sample s;
  // Counted before the load file is read, as the fallback for a missing load figure.
  int tasks = liveTasks(procRoot);
  s.cpu = readCpu(procRoot);
  if (!(s.cpu >= 0)) s.cpu = tasks < 1 ? 1 : tasks;
  s.ram = readRam(procRoot);
  auto [rx, tx] = readNet(procRoot);
  s.rxBytes = rx;
  s.txBytes = tx;
  return s;
}

}  // namespace tideloom::sysinfo
