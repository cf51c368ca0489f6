#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {

Sample Collect(const std::filesystem::path& procRoot) {
  Sample s;
  // Counted before the load file is read, as the fallback for a missing load figure.
  int tasks = liveTasks(procRoot);
  s.CPU = readCPU(procRoot);
  if (!(s.CPU >= 0)) s.CPU = tasks < 1 ? 1 : tasks;
  s.RAM = readRAM(procRoot);
  auto [rx, tx] = readNet(procRoot);
  s.RxBytes = rx;
  s.TxBytes = tx;
  return s;
}

}  // namespace tideloom::sysinfo
