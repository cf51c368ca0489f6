/*
 * Counts the threads of the running process from a chain of sources, each asked only when the one
 * before it gave less than 1. Failures inside a source come out as a low count rather than an
 * error, and the final result is raised to at least 1.
 */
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

int threadsFromStatus(const std::filesystem::path& procRoot) {
  auto text = detail::readWhole(procRoot / "self" / "status");
  if (!text) return 0;
  for (std::string_view line : support::splitLines(*text, support::FinalNewline::EndsLine)) {
    auto parts = detail::fields(line);
    if (parts.size() >= 2 && parts[0] == "Threads:") {
      // Clamped while still 64 bits wide, so the cast cannot overflow; a negative or unparsable
      // count becomes 0 and sends liveTasks to the next source.
      return static_cast<int>(std::clamp<int64_t>(detail::parseCounter(parts[1]).value_or(0), 0, 1 << 30));
    }
  }
  return 0;
}

int threadsFromTaskDir(const std::filesystem::path& procRoot) {
  std::error_code ec;
  int count = 0;
  // With the error_code overloads a missing directory ends the loop at 0 instead of throwing.
  for (std::filesystem::directory_iterator it(procRoot / "self" / "task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace

int liveTasks(const std::filesystem::path& procRoot) {
  int n = threadsFromStatus(procRoot);
  if (n < 1) n = threadsFromTaskDir(procRoot);
  // Without /proc, the threads the program started itself.
  if (n < 1) n = support::liveTasks();
  return std::max(n, 1);
}

}  // namespace tideloom::sysinfo
