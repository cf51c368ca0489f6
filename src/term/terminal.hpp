#pragma once
// The terminal set-up of a full-screen program, kept as an undo stack: every change pushes its
// inverse, and restore() undoes them all in reverse order, whatever way the program leaves.
#include <functional>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace tideloom::term {

inline constexpr std::string_view kNeedsTerminal =
    "the dashboard needs a terminal (standard input and output must be a TTY)";

class TerminalSession {
 public:
  TerminalSession(int inFd, int outFd) : in_(inFd), out_(outFd) {}
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() { restore(); }

  // Raw input, bracketed paste, hidden cursor and (optionally) the alternate screen. Fails
  // with kNeedsTerminal when either descriptor is not a terminal; undoes what it did on failure.
  support::Status enter(bool altScreen);
  void restore();

  // Writes all of `bytes`, retrying short writes; false when the terminal is gone.
  bool write(std::string_view bytes) const;

 private:
  void change(std::string_view enable, std::string_view disable);

  int in_;
  int out_;
  std::vector<std::function<void()>> undo_;
};

}  // namespace tideloom::term
