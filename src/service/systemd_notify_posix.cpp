/*
 * Binds libsystemd at run time and records the outcome in the notifier. Without a socket nothing
 * is loaded; a failed load or a missing sd_notify leaves a reason in problem_, and send() then
 * does nothing.
 */
#include "service/systemd_notify.hpp"

#include <dlfcn.h>
#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace tideloom::service {

SystemdNotifier SystemdNotifier::fromEnvironment() {
  SystemdNotifier notifier;
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return notifier;

  // Never closed: the functions are used until the process ends.
  void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    notifier.problem_ = std::string("systemd is not told how the node is: ") + (reason ? reason : "no libsystemd");
    return notifier;
  }
  // The header's own declarations fix the types the library's symbols must have.
  using WatchdogFn = decltype(&sd_watchdog_enabled);
  // Stops the build if the header's sd_notify differs from NotifyFn, a mismatch the cast below
  // would hide.
  static_assert(std::is_same_v<NotifyFn, decltype(&sd_notify)>);
  notifier.notify_ = reinterpret_cast<NotifyFn>(dlsym(library, "sd_notify"));
  const auto watchdogEnabled = reinterpret_cast<WatchdogFn>(dlsym(library, "sd_watchdog_enabled"));
  if (notifier.notify_ == nullptr) {
    notifier.problem_ = "systemd is not told how the node is: libsystemd has no sd_notify";
    return notifier;
  }
  uint64_t usec = 0;
  // Optional, unlike sd_notify: without this symbol the time-out stays zero. The 0 leaves the
  // watchdog variables in the environment.
  if (watchdogEnabled != nullptr && watchdogEnabled(0, &usec) > 0) notifier.watchdog_ = std::chrono::microseconds(usec);
  return notifier;
}

void SystemdNotifier::send(std::string_view state) const {
  if (notify_ == nullptr) return;
  // sd_notify needs a terminated string, which a string_view does not promise.
  const std::string text(state);
  (void)notify_(0, text.c_str());
}

}  // namespace tideloom::service
