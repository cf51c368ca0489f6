#pragma once
// The terminal side of the runtime: set-up and restore, waiting for input or a wake-up, key
// decoding and frame drawing. Not thread-safe: only the UI loop uses it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "term/frame.hpp"
#include "term/keys.hpp"
#include "term/terminal.hpp"

namespace tideloom::term {

bool isTerminal(int fd);

class Screen {
 public:
  Screen(int inFd, int outFd, bool altScreen)
      : in_(inFd), out_(outFd), altScreen_(altScreen), session_(inFd, outFd) {}

  support::Status open() { return session_.enter(altScreen_); }
  void draw(std::string_view view);
  void close();  // leaves the last frame in place (inline) and restores the terminal

  struct Events {
    std::vector<std::string> keys;
    bool inputClosed = false;  // the terminal hung up
  };
  // Blocks until input arrives, `wakeFd` becomes readable (it is then drained), or a lone ESC
  // has waited long enough to be the Escape key.
  Events wait(int wakeFd);

 private:
  int in_;
  int out_;
  bool altScreen_;
  TerminalSession session_;
  KeyDecoder keys_;
  FrameWriter frames_;
  std::optional<std::chrono::steady_clock::time_point> keyDeadline_;
};

}  // namespace tideloom::term
