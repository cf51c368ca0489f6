/*
 * Turns text into a rectangular block of terminal rows. The setters each copy the style and change
 * the copy, so a shared base style stays as it was. render() splits and wraps the text, measures
 * the resulting lines, then paints and fills each one, and finally joins the rows or hands them to
 * drawRoundedBorder. Measuring comes after wrapping because the widest line decides how far the
 * others are filled.
 */
#include "style/style.hpp"

#include <algorithm>
#include <vector>

#include "style/border.hpp"
#include "style/paint.hpp"
#include "style/wrap.hpp"
#include "support/text.hpp"

namespace tideloom::style {
namespace {

// Lines of the text: "\r\n" counts as "\n", a tab becomes four blanks (it has no fixed width),
// and a lone or unfinished escape is dropped so it cannot join what is drawn after the line.
std::vector<std::string> linesOf(std::string_view text) {
  const std::vector<std::string_view> pieces = support::splitLines(text, support::FinalNewline::StartsLine);
  std::vector<std::string> lines;
  lines.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // The last piece has no line break after it, so this step leaves its "\r" alone.
    if (i + 1 < pieces.size() && piece.ends_with('\r')) piece.remove_suffix(1);
    std::string line;
    for (const char c : piece) {
      if (c == '\t') {
        line += "    ";
      } else {
        line += c;
      }
    }
    lines.push_back(dropBrokenEscapes(line));
  }
  return lines;
}

}  // namespace

Style Style::foreground(std::string hex) const {
  Style s = *this;
  s.fg_ = std::move(hex);
  return s;
}

Style Style::bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}

Style Style::roundedBorder(std::string borderHex) const {
  Style s = *this;
  s.border_ = true;
  s.borderFg_ = std::move(borderHex);
  return s;
}

Style Style::padding(int vertical, int horizontal) const {
  Style s = *this;
  // Clamped because render() casts the padding to an unsigned size, where a negative value would
  // become huge.
  s.padV_ = std::max(0, vertical);
  s.padH_ = std::max(0, horizontal);
  return s;
}

Style Style::width(int columns) const {
  Style s = *this;
  s.width_ = std::max(0, columns);
  return s;
}

std::string Style::render(std::string_view text) const {
  std::vector<std::string> lines = linesOf(text);

  if (width_ > 0) {
    // Width 20 with one blank on each side wraps at 18. The floor of 1 covers padding that uses up
    // the whole width.
    const int wrapAt = std::max(1, width_ - 2 * padH_);
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
      if (displayWidth(line) <= wrapAt) {
        wrapped.push_back(line);
        continue;
      }
      for (std::string& piece : wrapLine(line, wrapAt)) wrapped.push_back(std::move(piece));
    }
    lines = std::move(wrapped);
  }
  // Done once the line breaks are final, because from here on each line is painted and padded
  // separately.
  lines = closeSgrPerLine(lines);

  std::string params;
  if (bold_ && profile_ != ColorProfile::None) params = "1";
  if (fg_) {
    const std::string colour = foregroundParams(*fg_, profile_);
    // Bold and colour share one sequence, such as "1;38;5;244". A malformed colour adds nothing,
    // so bold can stand alone.
    if (!colour.empty()) params += (params.empty() ? "" : ";") + colour;
  }

  int inner = 0;  // columns of the content, padding excluded
  std::vector<int> widths;
  widths.reserve(lines.size());
  for (const std::string& line : lines) {
    widths.push_back(displayWidth(line));
    inner = std::max(inner, widths.back());
  }
  // A line still wider than the wrap width widens the whole block instead of being cut.
  if (width_ > 0) inner = std::max(inner, width_ - 2 * padH_);
  const int full = inner + 2 * padH_;

  std::vector<std::string> block;
  block.reserve(lines.size() + 2 * static_cast<std::size_t>(padV_));
  const std::string blankRow(static_cast<std::size_t>(full), ' ');
  const std::string sidePad(static_cast<std::size_t>(padH_), ' ');
  for (int i = 0; i < padV_; ++i) block.push_back(blankRow);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string row = sidePad + paint(lines[i], params);
    // The fill is added after paint(), so the blanks carry no attributes. The count cannot be
    // negative, as inner is at least the widest line.
    row.append(static_cast<std::size_t>(inner - widths[i]), ' ');
    row += sidePad;
    block.push_back(std::move(row));
  }
  for (int i = 0; i < padV_; ++i) block.push_back(blankRow);

  // The border goes around the padded width: with full at 20 each row ends up 22 columns wide.
  if (border_) return drawRoundedBorder(block, full, foregroundParams(borderFg_, profile_));
  std::string out;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i > 0) out += '\n';
    out += block[i];
  }
  return out;
}

}  // namespace tideloom::style
