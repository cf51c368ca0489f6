#include "term/frame.hpp"

#include <algorithm>

#include "term/line_fit.hpp"

namespace tideloom::term {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";  // synchronized output: no tearing
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[2K";

void moveTo(std::string& out, std::size_t row) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += 'H';
}

}  // namespace

std::vector<std::string> splitFrame(std::string_view view) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < view.size()) {
    const std::size_t nl = view.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(view.substr(start));
      break;
    }
    lines.emplace_back(view.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string FrameWriter::next(std::string_view view, WindowSize size) {
  const std::vector<std::string> lines = splitFrame(view);
  const auto height = static_cast<std::size_t>(std::max(size.rows, 0));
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
