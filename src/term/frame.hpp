#pragma once
// Turning successive views into the bytes that update a terminal: only the lines that changed
// are rewritten, each reached by relative cursor moves from where the last frame left it, so
// the same output works on the alternate screen and inline.
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::term {

std::vector<std::string> splitFrame(std::string_view view);

class FrameWriter {
 public:
  // The bytes that turn the screen from the last frame into `view`; empty when nothing changed.
  std::string next(std::string_view view);
  // Moves the cursor below the last frame (for leaving an inline program).
  std::string leave();

 private:
  std::vector<std::string> lines_;
  int row_ = 0;  // the frame row the cursor is on, counted from the frame's first line
  bool drawn_ = false;
};

}  // namespace tideloom::term
