/*
 * Holds a copy of what it takes to restore the terminal, ready for use from a signal or terminate
 * handler, where allocating or locking is not an option. arm fills the static storage and raises
 * the flag last; restoreNow lowers the flag in one atomic exchange, so when two paths reach it
 * together only one writes.
 */
#include "term/emergency_restore.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "support/fd_io.hpp"
#include "support/signals.hpp"

namespace tideloom::term::emergency {
namespace {

// Plain storage, written only while disarmed and read only by restoreNow.
std::array<char, 512> leave{};
std::size_t leaveLength = 0;
int out = -1;
int tty = -1;
TtyModes settings{};
std::atomic<bool> armed{false};
std::terminate_handler previousTerminate = nullptr;

void cleanup() { restoreNow(); }

[[noreturn]] void onTerminate() {
  restoreNow();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

void arm(int ttyFd, int outFd, std::string_view leaveBytes, const TtyModes& saved) {
  static std::once_flag hooked;
  // Once only: a second set_terminate would return onTerminate itself as the previous handler, and
  // onTerminate would then call itself without end.
  std::call_once(hooked, [] {
    support::signals::onFatalSignal(cleanup);
    previousTerminate = std::set_terminate(onTerminate);
  });
  // Lowered first, so a signal that arrives during the copying finds nothing armed rather than
  // half-replaced data.
  armed.store(false);
  leaveLength = std::min(leaveBytes.size(), leave.size());
  std::memcpy(leave.data(), leaveBytes.data(), leaveLength);
  out = outFd;
  tty = ttyFd;
  settings = saved;
  armed.store(true);
}

void disarm() { armed.store(false); }

void restoreNow() noexcept {
  if (!armed.exchange(false)) return;
  // A signal can interrupt code that is about to read errno, so the value is put back afterwards.
  const int savedErrno = errno;
  // writeAll is async-signal-safe: only write(2) and errno.
  support::writeAll(out, std::string_view(leave.data(), leaveLength));
  restoreModes(tty, out, settings, false);
  errno = savedErrno;
}

}  // namespace tideloom::term::emergency
