#include "term/frame.hpp"

#include <algorithm>

#include "term/width.hpp"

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

int rowsOf(const std::string& line, int columns) {
  if (columns <= 0) return 1;
  const int width = displayWidth(line);
  return std::max(1, (width + columns - 1) / columns);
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

std::string FrameWriter::next(std::string_view view, int columns, int height) {
  std::vector<std::string> lines = splitFrame(view);
  if (drawn_ && columns == columns_ && height == height_ && lines == lines_) return {};
  const std::size_t n = lines.size();
  std::vector<int> rows(n), starts(n);
  for (std::size_t i = 0, at = 0; i < n; ++i) {
    rows[i] = rowsOf(lines[i], columns);
    starts[i] = static_cast<int>(at);
    at += static_cast<std::size_t>(rows[i]);
  }

  // From line `from` on the frame is written afresh below a cleared screen: everything on a
  // first frame or a new width; else from the first line whose rows change, or that wraps and
  // changes (its old rows cannot be erased one by one without knowing what they held).
  // A frame taller than the terminal has scrolled its top away, where relative moves cannot
  // reach: such frames are always written whole.
  const int oldRows = drawn_ ? starts_.back() + rows_.back() : 0;
  const int newRows = starts[n - 1] + rows[n - 1];
  const bool overflows = height > 0 && (newRows > height || oldRows > height);
  std::size_t from = n;
  if (!drawn_ || columns != columns_ || height != height_ || overflows) {
    from = 0;
  } else {
    const std::size_t common = std::min(n, lines_.size());
    for (std::size_t i = 0; i < common && from == n; ++i) {
      const bool changed = lines[i] != lines_[i];
      if (rows[i] != rows_[i] || (changed && rows[i] > 1)) from = i;
    }
    if (from == n && n > lines_.size()) from = lines_.size();
  }

  std::string out(kSyncBegin);
  for (std::size_t i = 0; i < std::min(from, n); ++i) {
    if (lines[i] == lines_[i]) continue;
    moveTo(out, row_, starts[i]);
    out += kEraseLine;
    out += lines[i];
  }
  if (from < n) {
    moveTo(out, row_, starts[from]);
    out += kEraseBelow;
    for (std::size_t i = from; i < n; ++i) {
      if (i > from) out += "\r\n";
      out += lines[i];
      row_ = starts[i] + rows[i] - 1;
    }
  } else if (n < lines_.size()) {
    // Clear what the longer last frame left below, then come back to its last row.
    moveTo(out, row_, starts[n - 1] + rows[n - 1] - 1);
    out += "\r\n";
    out += kEraseBelow;
    out += "\x1b[1A";
  }
  out += kSyncEnd;
  lines_ = std::move(lines);
  rows_ = std::move(rows);
  starts_ = std::move(starts);
  columns_ = columns;
  height_ = height;
  drawn_ = true;
  return out;
}

std::string FrameWriter::leave() {
  if (!drawn_) return {};
  std::string out;
  moveTo(out, row_, starts_.back() + rows_.back() - 1);
  out += "\r\n";
  lines_.clear();
  rows_.clear();
  starts_.clear();
  drawn_ = false;
  row_ = 0;
  return out;
}

}  // namespace tideloom::term
