/*
 * Decides which lines each step of the loop writes, remembering one failure per step in held_.
 * filter first releases the failures that the step ends, then lets Info lines through and compares
 * others with the remembered text. Repeats are only counted until kEvery has passed since the last
 * written line.
 */
#include "service/repeated_failures.hpp"

#include <fmt/core.h>

#include "service/levels.hpp"

namespace tideloom::service {
namespace {

using agent::Step;

// The failure steps that a step of success ends: the server answers again.
std::vector<Step> endedBy(Step step) {
  switch (step) {
    case Step::HeartbeatOk:
      return {Step::HeartbeatFailed};
    case Step::SharingOn:
    case Step::SharingOff:
      return {Step::PendingFailed};
    case Step::JobDone:
      return {Step::JobFailed, Step::CompleteFailed};
    default:
      return {};
  }
}

}  // namespace

LogEntry RepeatedFailures::summary(const Held& held, Clock::time_point now) {
  LogEntry line = held.written;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - held.at).count();
  line.message +=
      fmt::format(" · {} more {} in the last {} s", held.heldBack, held.heldBack == 1 ? "time" : "times", seconds);
  return line;
}

void RepeatedFailures::release(Step step, Clock::time_point now, std::vector<LogEntry>& out) {
  const auto it = held_.find(step);
  if (it == held_.end()) return;
  if (it->second.heldBack > 0) out.push_back(summary(it->second, now));
  held_.erase(it);
}

std::vector<LogEntry> RepeatedFailures::filter(Step step, const LogEntry& entry, Clock::time_point now) {
  std::vector<LogEntry> out;
  // Comes before the empty check, since a success without a line still ends its failures.
  for (const Step failure : endedBy(step)) release(failure, now, out);
  if (entry.message.empty()) return out;
  if (levelOf(step) == Level::Info) {
    out.push_back(entry);
    return out;
  }
  const auto it = held_.find(step);
  if (it != held_.end() && it->second.written.message == entry.message) {
    Held& held = it->second;
    // Same failure at 0, 30 and 60 s: the first is written, the second held, the third writes "2
    // more times in the last 60 s".
    ++held.heldBack;
    if (now - held.at < kEvery) return out;
    out.push_back(summary(held, now));
    held.at = now;
    held.heldBack = 0;
    return out;
  }
  // Other text for the same step: the old count goes out first.
  release(step, now, out);
  held_[step] = Held{.written = entry, .at = now, .heldBack = 0};
  out.push_back(entry);
  return out;
}

}  // namespace tideloom::service
