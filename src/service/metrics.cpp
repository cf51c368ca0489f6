/*
 * Keeps the node's running counts and renders them in the Prometheus text format. record turns one
 * step of the agent loop into changes to the counts, and snapshot copies the whole set; both hold
 * the same mutex. renderPrometheus then works on such a copy and needs no lock. FailureKind serves
 * as the index of both the failure counts and the label table, so its order ties them together.
 */
#include "service/metrics.hpp"

#include <array>
#include <cmath>

#include <fmt/core.h>

#include "agent/failure_text.hpp"
#include "support/numbers.hpp"

namespace tideloom::service {
namespace {

// Counters never go down: a negative or absurd amount from the server is not added, and a sum
// that would overflow stays at the largest value.
void addCount(int64_t& total, int64_t amount) {
  if (amount > 0) total = support::addSaturating(total, amount);
}

void addAmount(double& total, double amount) {
  // A single NaN in the sum would make every later total NaN too, so only finite amounts get in.
  if (std::isfinite(amount) && amount > 0) total += amount;
}

// Label values escaped as the text format wants: backslash, double quote and line feed.
std::string labelValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      // A raw line feed would end the sample line in the middle of the label, so it is written as
      // a backslash and the letter n.
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The help text goes in unescaped, so it must hold no line feed or backslash. The name has to
// match the one spelled out in the sample lines that follow the call.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

}  // namespace

FailureKind failureKindOf(const support::Error& error) {
  switch (error.kind) {
    case support::ErrorKind::Transport:
      return FailureKind::Network;
    case support::ErrorKind::HttpStatus:
      // Asked before the ranges, since a refused token is a 401 and would otherwise count as
      // http_4xx. Of the other statuses, 404 gives Http4xx, 503 gives Http5xx and 302 gives
      // HttpOther.
      if (agent::tokenRefused(error)) return FailureKind::TokenRefused;
      if (error.status >= 400 && error.status < 500) return FailureKind::Http4xx;
      if (error.status >= 500 && error.status < 600) return FailureKind::Http5xx;
      return FailureKind::HttpOther;
    case support::ErrorKind::Decode:
      return FailureKind::Decode;
    case support::ErrorKind::Refused:
      return FailureKind::Refused;
    case support::ErrorKind::LocalIo:
      return FailureKind::Local;
  }
  // Reached only when kind holds a value that no case names.
  return FailureKind::Local;
}

std::string_view labelOf(FailureKind kind) {
  // Looked up by position, so the labels must stand in the order of the FailureKind enumerators. A
  // new kind needs its label at the same place and a larger kFailureKinds.
  static constexpr std::array<std::string_view, kFailureKinds> kLabels = {
      "network", "token_refused", "http_4xx", "http_5xx", "http_other", "decode", "refused", "local"};
  return kLabels[static_cast<size_t>(kind)];
}

void NodeMetrics::record(const agent::Progress& progress, std::chrono::system_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Counted apart from the step, so a heartbeat that fails with a 503 raises both heartbeatsFailed
  // and the http_5xx entry. Steps that end in the default case below still have their error
  // counted here.
  if (progress.error.has_value()) ++counts_.requestFailures[static_cast<size_t>(failureKindOf(*progress.error))];
  switch (progress.step) {
    case agent::Step::HeartbeatOk:
      ++counts_.heartbeatsOk;
      // Seconds since the Unix epoch with their fraction, taken from the caller's clock reading.
      counts_.lastHeartbeatSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
      break;
    case agent::Step::HeartbeatFailed:
      ++counts_.heartbeatsFailed;
      break;
    case agent::Step::SharingOn:
      counts_.sharingEnabled = true;
      break;
    case agent::Step::SharingOff:
    case agent::Step::ServerPaused:
      counts_.sharingEnabled = false;
      break;
    case agent::Step::JobDone:
      ++counts_.jobsDone;
      addCount(counts_.verifiedBytes, progress.verifiedBytes);
      addAmount(counts_.creditsEarned, progress.credits);
      break;
    case agent::Step::JobFailed:
    case agent::Step::CompleteFailed:
      ++counts_.jobsFailed;
      break;
    default:
      break;
  }
}

// Takes just this object's mutex and calls nothing else, so it can run in a callback whose caller
// already holds another lock.
void NodeMetrics::logLineDropped() {
  std::lock_guard lock(mutex_);
  ++counts_.logLinesDropped;
}

MetricsSnapshot NodeMetrics::snapshot() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so a finished job's count, bytes and credits
  // appear together or not at all.
  return counts_;
}

std::string renderPrometheus(const MetricsSnapshot& m, std::string_view version) {
  std::string out;
  family(out, "tideloom_jobs_done_total", "counter", "Jobs whose success report the server accepted.");
  out += fmt::format("tideloom_jobs_done_total {}\n", m.jobsDone);
  family(out, "tideloom_jobs_failed_total", "counter", "Jobs whose transfer failed or whose report was refused.");
  out += fmt::format("tideloom_jobs_failed_total {}\n", m.jobsFailed);
  family(out, "tideloom_verified_bytes_total", "counter", "Bytes the server verified for jobs done.");
  out += fmt::format("tideloom_verified_bytes_total {}\n", m.verifiedBytes);
  family(out, "tideloom_credits_earned_total", "counter", "Credits the server booked for jobs done.");
  out += fmt::format("tideloom_credits_earned_total {}\n", m.creditsEarned);
  family(out, "tideloom_heartbeats_total", "counter", "Heartbeats sent, by result.");
  // Doubled braces are fmt's escape for a literal one: the line reads
  // tideloom_heartbeats_total{result="ok"} and then the count.
  out += fmt::format("tideloom_heartbeats_total{{result=\"ok\"}} {}\n", m.heartbeatsOk);
  out += fmt::format("tideloom_heartbeats_total{{result=\"error\"}} {}\n", m.heartbeatsFailed);
  family(out, "tideloom_request_failures_total", "counter",
         "Requests of the loop that failed (heartbeats, job lists, transfers, reports), by what went wrong.");
  // Kinds that never occurred are written too, with 0, so each series exists from the first
  // scrape.
  for (size_t kind = 0; kind < kFailureKinds; ++kind) {
    out += fmt::format("tideloom_request_failures_total{{kind=\"{}\"}} {}\n", labelOf(static_cast<FailureKind>(kind)),
                       m.requestFailures[kind]);
  }
  family(out, "tideloom_last_heartbeat_timestamp_seconds", "gauge",
         "Unix time of the last heartbeat the server accepted (0 before the first).");
  out += fmt::format("tideloom_last_heartbeat_timestamp_seconds {:.3f}\n", m.lastHeartbeatSeconds);
  family(out, "tideloom_sharing_enabled", "gauge", "1 while the server has sharing enabled for this node.");
  out += fmt::format("tideloom_sharing_enabled {}\n", m.sharingEnabled ? 1 : 0);
  family(out, "tideloom_log_lines_dropped_total", "counter",
         "Log lines dropped because standard output could not take them at once (full, or its reader gone).");
  out += fmt::format("tideloom_log_lines_dropped_total {}\n", m.logLinesDropped);
  family(out, "tideloom_build_info", "gauge", "The running version of tideloom.");
  // The sample is a constant 1 and the information sits in the label. The version comes from the
  // caller, so it is escaped, unlike the fixed labels above.
  out += fmt::format("tideloom_build_info{{version=\"{}\"}} 1\n", labelValue(version));
  return out;
}

}  // namespace tideloom::service
