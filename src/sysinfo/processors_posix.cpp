#include <sched.h>

#include <algorithm>
#include <cerrno>

#include "sysinfo/sysinfo.hpp"

namespace tideloom::sysinfo {
namespace {

int countAffinity() {
  // Start with the usual set size and grow while the kernel's mask is larger.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    int rc = sched_getaffinity(0, size, set);
    int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return std::max(count, 1);
    if (errno != EINVAL) return 1;
  }
  return 1;
}

// Taken once at start: later changes of the affinity are not seen.
const int kUsableProcessors = countAffinity();

}  // namespace

int usableProcessors() { return kUsableProcessors; }

}  // namespace tideloom::sysinfo
