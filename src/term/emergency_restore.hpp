#pragma once
// The terminal's way back when the process cannot take the orderly one: a crash or hang-up
// signal, or std::terminate. Armed with a precomputed leave sequence and the saved terminal
// settings; restoreNow() only writes and sets them (async-signal-safe), once per arming.
#include <string_view>

#include "term/tty.hpp"

namespace tideloom::term::emergency {

// Installs the fatal-signal and std::terminate hooks on first use.
void arm(int ttyFd, int outFd, std::string_view leaveBytes, const TtyModes& saved);
void disarm();
void restoreNow() noexcept;

}  // namespace tideloom::term::emergency
