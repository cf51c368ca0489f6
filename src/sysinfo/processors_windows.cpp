#include <windows.h>

#include <bit>
#include <thread>

#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {
namespace {

// The processors in the process's affinity mask (its processor group), else all the system has.
int countAffinity() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? static_cast<int>(all) : 1;
}

// Taken once at start: later changes of the affinity are not seen.
const int kUsableProcessors = countAffinity();

}  // namespace

int usableProcessors() { return kUsableProcessors; }

}  // namespace tideloom::sysinfo
