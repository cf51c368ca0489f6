/*
 * Breaks styled text into pieces by column width and makes lines carry their own colours. wrapLine
 * cuts its input into glyphs, then places each run of spaces together with the word after it,
 * greedily. Escapes have no width and travel in a glyph's prefix, so dropping a space keeps its
 * styling. closeSgrPerLine works on finished lines, passing the open SGR sequences from one to the
 * next.
 */
#include "style/wrap.hpp"

#include "style/width.hpp"

namespace tideloom::style {
namespace {

// One grapheme cluster with the escapes that come right before it; escapes at the very end form
// a last glyph without text.
struct Glyph {
  std::string prefix;
  std::string text;
  int width = 0;
  bool space = false;
};

std::vector<Glyph> glyphsOf(std::string_view line) {
  std::vector<Glyph> glyphs;
  std::string pending;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b') {
      const std::size_t len = escapeAt(line, i).length;
      pending.append(line.substr(i, len));
      i += len;
      continue;
    }
    const Cluster c = clusterAt(line, i);
    const std::string_view bytes = line.substr(i, c.length);
    i += c.length;
    glyphs.push_back({std::move(pending), std::string(bytes), c.width, bytes == " "});
    // A moved-from string has an unspecified value, so it is emptied before more escapes collect.
    pending.clear();
  }
  if (!pending.empty()) glyphs.push_back({std::move(pending), {}, 0, false});
  return glyphs;
}

}  // namespace

std::vector<std::string> wrapLine(std::string_view line, int columns) {
  if (columns < 1) columns = 1;
  const std::vector<Glyph> glyphs = glyphsOf(line);
  std::vector<std::string> out;
  std::string cur;
  int curWidth = 0;
  const auto emit = [&] {
    out.push_back(std::move(cur));
    cur.clear();
    curWidth = 0;
  };
  const auto append = [&](const Glyph& g) {
    cur += g.prefix;
    cur += g.text;
    curWidth += g.width;
  };
  const auto drop = [&](std::size_t from, std::size_t to) {  // spaces go, their escapes stay
    for (std::size_t k = from; k < to; ++k) cur += glyphs[k].prefix;
  };

  std::size_t i = 0;
  const std::size_t n = glyphs.size();
  while (i < n) {
    std::size_t j = i;
    int spaceWidth = 0;
    while (j < n && glyphs[j].space) spaceWidth += glyphs[j++].width;
    std::size_t k = j;
    int wordWidth = 0;
    while (k < n && !glyphs[k].space) wordWidth += glyphs[k++].width;

    // With "ab cd" at 4 columns, the second round sums 2 + 1 + 2 = 5, so "ab" is emitted and "cd"
    // starts the next piece.
    if (curWidth + spaceWidth + wordWidth <= columns) {
      for (std::size_t g = i; g < k; ++g) append(glyphs[g]);
    } else if (wordWidth == 0) {  // trailing spaces or bare escapes that do not fit
      drop(i, j);
      for (std::size_t g = j; g < k; ++g) append(glyphs[g]);
    } else {
      if (curWidth > 0) emit();
      drop(i, j);
      for (std::size_t g = j; g < k; ++g) {  // a word wider than a line breaks by columns
        // The curWidth test keeps a cluster wider than the whole line from emitting an empty piece
        // before it.
        if (curWidth > 0 && curWidth + glyphs[g].width > columns) emit();
        append(glyphs[g]);
      }
    }
    i = k;
  }
  // Pushed even when empty, so an empty line still yields one piece.
  out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> closeSgrPerLine(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::string running;
  for (const std::string& line : lines) {
    std::string text = running + line;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] != '\x1b') {
        ++i;
        continue;
      }
      const std::size_t len = escapeAt(line, i).length;
      const std::string_view seq = std::string_view(line).substr(i, len);
      if (isSgr(seq)) {
        // Cuts off ESC [ and the final m: "0;31" resets first and so replaces what was running,
        // while "1" adds to it.
        const std::string_view params = seq.substr(2, seq.size() - 3);
        if (params.empty() || params == "0") {
          running.clear();
        } else if (params.substr(0, 2) == "0;") {
          running.assign(seq);
        } else {
          running.append(seq);
        }
      }
      i += len;
    }
    // The reset goes into the output only; running keeps its sequences to reopen them on the next
    // line.
    if (!running.empty()) text += "\x1b[0m";
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tideloom::style
