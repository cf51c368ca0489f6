/*
 * Compares each view with the rows last produced and returns the bytes for the difference. A first
 * frame, a new size or a call to invalidate leads to a full redraw instead. The stored rows are
 * taken to be on the screen, so the caller has to write every result completely and in order, or
 * call invalidate.
 */
#include "term/frame.hpp"

#include <algorithm>

#include "support/text.hpp"
#include "term/line_fit.hpp"

namespace tideloom::term {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";  // synchronized output: no tearing
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[2K";

void moveTo(std::string& out, std::size_t row) {
  out += "\x1b[";
  // Terminal rows count from 1: row 0 gives ESC [1H, with the column defaulting to the first.
  out += std::to_string(row + 1);
  out += 'H';
}

}  // namespace

std::string FrameWriter::next(std::string_view view, WindowSize size) {
  // A final "\n" ends the view's last line rather than starting an empty one.
  const std::vector<std::string_view> lines = support::splitLines(view, support::FinalNewline::EndsLine);
  const auto height = static_cast<std::size_t>(std::max(size.rows, 0));
  // Rows past the end of the view stay empty, which makes a shorter view erase the old lines below
  // it.
  std::vector<std::string> rows(height);
  for (std::size_t r = 0; r < height && r < lines.size(); ++r) {
    rows[r] = fitLine(lines[r], size.columns);
  }

  std::string out;
  if (!valid_ || size != size_) {
    out += kSyncBegin;
    out += kClearScreen;
    for (std::size_t r = 0; r < height; ++r) {
      if (rows[r].empty()) continue;
      moveTo(out, r);
      out += rows[r];
    }
    out += kSyncEnd;
  } else {
    for (std::size_t r = 0; r < height; ++r) {
      // rows_ has exactly height entries here, because an equal size means the last frame had the
      // same height.
      if (rows[r] == rows_[r]) continue;
      if (out.empty()) out += kSyncBegin;
      moveTo(out, r);
      out += kEraseLine;
      out += rows[r];
    }
    if (!out.empty()) out += kSyncEnd;
  }
  rows_ = std::move(rows);
  size_ = size;
  valid_ = true;
  return out;
}

}  // namespace tideloom::term
