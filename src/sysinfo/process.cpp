#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "support/live_tasks.hpp"
#include "support/text.hpp"
#include "sysinfo/proc_text.hpp"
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

int threadsFromStatus(const std::filesystem::path& procRoot) {
  auto text = detail::readWhole(procRoot / "self" / "status");
  if (!text) return 0;
  for (std::string_view line : support::splitLines(*text, support::FinalNewline::EndsLine)) {
    auto parts = detail::fields(line);
    if (parts.size() >= 2 && parts[0] == "Threads:") {
      return static_cast<int>(std::clamp<int64_t>(detail::parseCounter(parts[1]).value_or(0), 0, 1 << 30));
    }
  }
  return 0;
}

int threadsFromTaskDir(const std::filesystem::path& procRoot) {
  std::error_code ec;
  int count = 0;
  for (std::filesystem::directory_iterator it(procRoot / "self" / "task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

// Taken once at start: later changes of the affinity are not seen.
const int kUsableProcessors = countAffinity();

}  // namespace

int usableProcessors() { return kUsableProcessors; }

int liveTasks(const std::filesystem::path& procRoot) {
  int n = threadsFromStatus(procRoot);
  if (n < 1) n = threadsFromTaskDir(procRoot);
  // Without /proc, the threads the program started itself.
  if (n < 1) n = support::liveTasks();
  return std::max(n, 1);
}

}  // namespace tideloom::sysinfo
