#pragma once
// One sample of the machine's state for the heartbeat, read afresh from /proc on every call.
// Every failure folds into a fixed fallback; nothing is reported.
#include <cstdint>
#include <filesystem>
#include <utility>

namespace tideloom::sysinfo {

struct Sample {
  double cpu = 0;       // load percentage of usable processors, or the live task count
  double ram = 0;       // percent of memory in use, unclamped; 0 when unknown
  int64_t rxBytes = 0;  // sum over interfaces but "lo"
  int64_t txBytes = 0;
};

// `procRoot` is the directory that holds loadavg, meminfo and net/dev ("/proc" in production).
Sample collect(const std::filesystem::path& procRoot = "/proc");
double readCpu(const std::filesystem::path& procRoot = "/proc");  // -1 when unknown
double readRam(const std::filesystem::path& procRoot = "/proc");  // 0 when unknown
std::pair<int64_t, int64_t> readNet(const std::filesystem::path& procRoot = "/proc");

// A one-minute load average as a percentage of `processors` (below 1 counts as 1), at most 100.
double loadPercent(double load, int processors);

// Logical processors usable by the process (CPU affinity), found once at start; at least 1.
int usableProcessors();
// Threads of this process now, at least 1: from <procRoot>/self, else (no /proc) the threads the
// program started itself.
int liveTasks(const std::filesystem::path& procRoot = "/proc");

}  // namespace tideloom::sysinfo
