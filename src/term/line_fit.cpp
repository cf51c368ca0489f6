/*
 * Walks the line once, left to right, sorting what starts at each byte into escape, control
 * character or grapheme cluster. Only clusters use up columns, and the walk ends at the first that
 * does not fit.
 */
#include "term/line_fit.hpp"

#include "style/width.hpp"

namespace tideloom::term {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// U+0080–U+009F in UTF-8: terminals may act on them as on their 7-bit escapes.
bool isC1(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xc2 &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

}  // namespace

std::string fitLine(std::string_view line, int columns) {
  std::string out;
  out.reserve(line.size() + 4);
  bool open = false;  // attributes set and not reset yet
  int used = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x1b) {
      const style::Escape e = style::escapeAt(line, i);
      const std::string_view sequence = line.substr(i, e.length);
      if (style::isSgr(sequence)) {
        out += sequence;
        // Only the last SGR counts; a reset spelled another way just costs one redundant reset at
        // the end.
        open = sequence != "\x1b[m" && sequence != "\x1b[0m";
      }
      i += e.length;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) {
      ++i;
      continue;
    }
    if (isC1(line, i)) {
      i += 2;
      continue;
    }
    const style::Cluster c = style::clusterAt(line, i);
    // With 5 columns and 4 used, a cluster of width 2 leaves one blank; on a full row the padding
    // is empty.
    if (used + c.width > columns) {
      out.append(static_cast<std::size_t>(columns - used), ' ');
      used = columns;
      break;
    }
    // No valid non-ASCII character is one byte long, so this is a stray byte.
    if (c.length == 1 && byte >= 0x80) {
      out += kReplacement;
    } else {
      out += line.substr(i, c.length);
    }
    used += c.width;
    i += c.length;
  }
  if (open) out += "\x1b[0m";
  return out;
}

}  // namespace tideloom::term
