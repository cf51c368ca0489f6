#pragma once
// Turning successive views into the bytes that update a terminal: only the lines that changed
// are rewritten, each reached by relative cursor moves from where the last frame left it, so
// the same output works on the alternate screen and inline. Lines wider than the terminal take
// as many rows as the terminal wraps them onto; a change in that layout rewrites the frame from
// the first line it moves.
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::term {

std::vector<std::string> splitFrame(std::string_view view);

class FrameWriter {
 public:
  // The bytes that turn the screen from the last frame into `view` on a terminal `columns`
  // wide and `height` rows high (0: unknown, no wrapping or scrolling assumed); empty when
  // nothing changed.
  std::string next(std::string_view view, int columns = 0, int height = 0);
  // Moves the cursor below the last frame (for leaving an inline program).
  std::string leave();

 private:
  std::vector<std::string> lines_;
  std::vector<int> starts_;  // the first terminal row of each line, counted from the frame's top
  std::vector<int> rows_;    // the terminal rows each line takes
  int columns_ = 0;
  int height_ = 0;
  int row_ = 0;  // the terminal row the cursor is on, counted from the frame's top
  bool drawn_ = false;
};

}  // namespace tideloom::term
