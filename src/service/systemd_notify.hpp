#pragma once
// The systemd notify protocol (READY=1, STATUS=…, STOPPING=1, WATCHDOG=1) through libsystemd's
// sd_notify. The library is loaded only when NOTIFY_SOCKET asks for it, so that the commands
// that never speak to systemd do not pay for loading it at every start.
#include <chrono>
#include <string>
#include <string_view>

namespace tideloom::service {

class SystemdNotifier {
 public:
  // Quiet when NOTIFY_SOCKET is unset or empty; problem() says why when the library is missing.
  static SystemdNotifier fromEnvironment();

  bool active() const { return notify_ != nullptr; }
  // Sends one state ("READY=1", "STATUS=3 jobs done"); nothing when not active. Thread-safe.
  void send(std::string_view state) const;
  // WATCHDOG_USEC when the watchdog is on for this process, else zero.
  std::chrono::microseconds watchdogTimeout() const { return watchdog_; }
  const std::string& problem() const { return problem_; }

 private:
  using NotifyFn = int (*)(int, const char*);
  NotifyFn notify_ = nullptr;
  std::chrono::microseconds watchdog_{0};
  std::string problem_;
};

}  // namespace tideloom::service
