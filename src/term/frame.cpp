#include "term/frame.hpp"

namespace tideloom::term {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";  // synchronized output: no tearing
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// Erased before it is written, not after: erasing after a line that fills the terminal's width
// would take its last character (the cursor waits on that column).
constexpr std::string_view kEraseLine = "\x1b[2K";
constexpr std::string_view kEraseBelow = "\x1b[J";

void moveTo(std::string& out, int& row, int target) {
  if (target < row) {
    out += "\x1b[" + std::to_string(row - target) + "A";
  }
  for (int r = row; r < target; ++r) out += "\r\n";  // a newline scrolls where a CUD would stop
  out += '\r';
  row = target;
}

}  // namespace

std::vector<std::string> splitFrame(std::string_view view) {
  std::vector<std::string> lines(1);
  for (const char c : view) {
    if (c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back() += c;
    }
  }
  return lines;
}

std::string FrameWriter::next(std::string_view view) {
  std::vector<std::string> lines = splitFrame(view);
  if (drawn_ && lines == lines_) return {};
  std::string out(kSyncBegin);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (drawn_ && i < lines_.size() && lines[i] == lines_[i]) continue;
    moveTo(out, row_, static_cast<int>(i));
    out += kEraseLine;
    out += lines[i];
  }
  if (drawn_ && lines.size() < lines_.size()) {
    // Clear what the longer last frame left below, then come back to its last line.
    moveTo(out, row_, static_cast<int>(lines.size()) - 1);
    out += "\r\n";
    out += kEraseBelow;
    out += "\x1b[1A";
  }
  out += kSyncEnd;
  lines_ = std::move(lines);
  drawn_ = true;
  return out;
}

std::string FrameWriter::leave() {
  if (!drawn_) return {};
  std::string out;
  moveTo(out, row_, static_cast<int>(lines_.size()) - 1);
  out += "\r\n";
  lines_.clear();
  drawn_ = false;
  row_ = 0;
  return out;
}

}  // namespace tideloom::term
