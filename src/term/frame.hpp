#pragma once
// Turning successive views into the bytes that update a full-screen terminal. Every line is
// placed by absolute position at its row, fitted to the width (line_fit.hpp) and the frame
// clipped to the height, so no guess about how the terminal wraps decides anything; only the
// rows that changed are rewritten. Each update is one synchronized-output frame.
#include <string>
#include <string_view>
#include <vector>

#include "term/tty.hpp"

namespace tideloom::term {

class FrameWriter {
 public:
  // The bytes that turn the screen from the last frame into `view` on a screen of `size`;
  // empty when nothing changed.
  std::string next(std::string_view view, WindowSize size);
  // The next frame is written whole: after a resize, a stop, or anything else that may have
  // touched the screen behind our back.
  void invalidate() { valid_ = false; }

 private:
  std::vector<std::string> rows_;  // as last written, fitted
  WindowSize size_;
  bool valid_ = false;
};

}  // namespace tideloom::term
