#pragma once
// The terminal set-up of a full-screen program, kept as an undo stack: every change pushes its
// inverse, and leave() undoes them all in reverse order, whatever way the program leaves. The
// steps are kept, so that after a stop (ctrl+z, SIGTSTP) reenter() applies them again.
//
// While inside, the emergency restore is armed with the same leave sequence, so a crash, a
// hang-up or std::terminate also hands the terminal back as it was.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "term/tty.hpp"

namespace tideloom::term {

class TerminalSession {
 public:
  TerminalSession(int inFd, int outFd) : in_(inFd), out_(outFd) {}
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() { leave(); }

  // Raw input, the alternate screen, hidden cursor, bracketed paste and no autowrap (a line the
  // terminal measures wider than we do then cannot spill onto the next row).
  support::Status enter();
  void leave();
  void reenter();
  bool inside() const { return inside_; }

  // Writes all of `bytes`, retrying short writes; false when the terminal is gone.
  bool write(std::string_view bytes) const;

 private:
  struct Step {
    std::function<void()> apply;
    std::function<void()> undo;
    std::string undoBytes;  // the escape sequence of `undo`, for the emergency restore
  };
  void escapeStep(std::string enable, std::string disable);
  void arm() const;

  int in_;
  int out_;
  TtyModes saved_{};
  std::vector<Step> steps_;
  bool inside_ = false;
};

}  // namespace tideloom::term
