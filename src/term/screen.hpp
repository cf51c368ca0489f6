#pragma once
// The terminal side of the runtime: set-up and restore, waiting for input or a wake-up, key
// decoding and frame drawing. Not thread-safe: only the UI loop uses it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "term/command.hpp"
#include "term/console_input.hpp"
#include "term/frame.hpp"
#include "term/keys.hpp"
#include "term/terminal.hpp"
#include "term/tty.hpp"
#include "term/wake_pipe.hpp"

namespace tideloom::term {

class Screen {
 public:
  // `now` is the loop's clock: the key decoder's waits run on it, as the timers do.
  Screen(int inFd, int outFd, std::function<Clock::time_point()> now)
      : in_(inFd), session_(inFd, outFd), now_(std::move(now)) {}

  support::Status open() { return session_.enter(); }
  void draw(std::string_view view, WindowSize size);
  // The next draw writes the whole screen.
  void invalidate() { frames_.invalidate(); }
  // Hands the terminal back (cooked mode, the normal screen, the cursor shown).
  void leave() { session_.leave(); }
  // Takes it again after a stop, and redraws it whole at the next draw.
  void reenter();
  // After leave(): `view` on the normal screen, every line whole.
  void print(std::string_view view);

  struct Events {
    std::vector<std::string> keys;
    bool inputClosed = false;  // the terminal hung up
    bool resized = false;      // the window changed size (a Windows console says so in its input)
  };
  // Blocks until input arrives, `wake` is notified (it is then drained), `timeout` has passed
  // (none: no limit), or what the key decoder holds has waited its patience (a lone ESC long
  // enough to be the Escape key, a paste that never ends long enough to be over).
  Events wait(const WakePipe& wake, std::optional<std::chrono::milliseconds> timeout);

 private:
  // The wait's limit in milliseconds (-1: none), shortened while the key decoder waits.
  int waitLimitMs(std::optional<std::chrono::milliseconds> timeout);
  // A lone ESC or an unfinished sequence that waited long enough, with no input behind it.
  void timeOutKeys(Events& events, bool inputReady);

  int in_;
  TerminalSession session_;
  KeyDecoder keys_;
  ConsoleInputDecoder console_;  // Windows: the console's input records to bytes
  FrameWriter frames_;
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> keyDeadline_;
};

}  // namespace tideloom::term
