/*
 * Breaks a styled line into lines of limited width, then makes each line's styling self-contained.
 * The text is first cut into glyphs that carry their preceding escapes, so widths count visible
 * characters while no escape is lost at a break. Wrapping takes a run of spaces and the word after
 * it as one unit. Colours may still run across the breaks until the second function closes and
 * reopens them.
 */
#include "term/wrap.hpp"

#include <utf8proc.h>

#include "term/width.hpp"

namespace tideloom::term {
namespace {

// One visible character with the escapes that come right before it. Combining marks travel
// with their base; escapes at the very end form a last glyph without text.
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
      const std::size_t len = escapeLength(line, i);
      pending.append(line.substr(i, len));
      i += len;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(line.data() + i),
                                static_cast<utf8proc_ssize_t>(line.size() - i), &cp);
    int width = 1;
    if (len <= 0) {
      len = 1;
    } else {
      width = codepointWidth(cp);
    }
    const std::string_view bytes = line.substr(i, static_cast<std::size_t>(len));
    i += static_cast<std::size_t>(len);
    // A zero-width character joins the glyph before it unless an escape stands between them, as
    // joining would then move it ahead of that escape. After a space it gets its own glyph, so the
    // space can be dropped alone.
    if (width == 0 && pending.empty() && !glyphs.empty() && !glyphs.back().space) {
      glyphs.back().text.append(bytes);
      continue;
    }
    glyphs.push_back({std::move(pending), std::string(bytes), width, bytes == " "});
    pending.clear();
  }
  if (!pending.empty()) glyphs.push_back({std::move(pending), {}, 0, false});
  return glyphs;
}

bool isSgr(std::string_view seq) {
  return seq.size() >= 3 && seq[0] == '\x1b' && seq[1] == '[' && seq.back() == 'm';
}

}  // namespace

// At 5 columns, "ab cdef" places "ab" (2); the space and "cdef" would make 2 + 1 + 4 = 7, so the
// result is "ab" and "cdef". An empty line gives one empty string.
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

    if (curWidth + spaceWidth + wordWidth <= columns) {
      for (std::size_t g = i; g < k; ++g) append(glyphs[g]);
    } else if (wordWidth == 0) {  // trailing spaces or bare escapes that do not fit
      drop(i, j);
      for (std::size_t g = j; g < k; ++g) append(glyphs[g]);
    } else {
      // The old line ends before the spaces, so their escapes open the new one.
      if (curWidth > 0) emit();
      drop(i, j);
      for (std::size_t g = j; g < k; ++g) {  // a word wider than a line breaks by columns
        // "abcdefg" at 3 columns becomes "abc", "def", "g". The curWidth > 0 test keeps a
        // two-column character at width 1 from emitting empty lines: it overflows on a line of its
        // own.
        if (curWidth > 0 && curWidth + glyphs[g].width > columns) emit();
        append(glyphs[g]);
      }
    }
    i = k;
  }
  out.push_back(std::move(cur));
  return out;
}

// running holds the SGR sequences still in force and is put before the next line. ESC[31m on "ab"
// followed by a plain "cd" gives both lines the red start and a closing reset.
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
      const std::size_t len = escapeLength(line, i);
      const std::string_view seq = std::string_view(line).substr(i, len);
      if (isSgr(seq)) {
        const std::string_view params = seq.substr(2, seq.size() - 3);
        if (params.empty() || params == "0") {
          running.clear();
        } else if (params.substr(0, 2) == "0;") {
          // A leading 0 resets first, so this sequence replaces what came before; others add to
          // it.
          running.assign(seq);
        } else {
          running.append(seq);
        }
      }
      i += len;
    }
    if (!running.empty()) text += "\x1b[0m";
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tideloom::term
