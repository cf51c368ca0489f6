#include "style/width.hpp"

#include <utf8proc.h>

namespace tideloom::style {
namespace {

constexpr char kEsc = '\x1b';
constexpr utf8proc_int32_t kZwj = 0x200D;

bool inRange(char c, int low, int high) {
  const auto u = static_cast<unsigned char>(c);
  return u >= low && u <= high;
}

// A string sequence's body runs to BEL or ST (ESC \); any other ESC ends it unfinished.
Escape stringSequence(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 2; i < text.size(); ++i) {
    if (text[i] == '\a') return {i + 1 - pos, true};
    if (text[i] == kEsc) {
      if (i + 1 < text.size() && text[i + 1] == '\\') return {i + 2 - pos, true};
      return {i - pos, false};
    }
  }
  return {text.size() - pos, false};
}

// The next code point at text[i]; length 0 when the bytes there are not UTF-8.
struct Decoded {
  utf8proc_int32_t cp = 0;
  std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t i) {
  utf8proc_int32_t cp = 0;
  const auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                    static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (len <= 0) return {};
  return {cp, static_cast<std::size_t>(len)};
}

// Code points that the C library's wcwidth (which tmux and most terminals lay text out by)
// counts wider than utf8proc does: signs drawn before a number though Unicode files them as
// format characters, and two blocks of symbols drawn two cells wide.
struct WidthRange {
  utf8proc_int32_t first;
  utf8proc_int32_t last;
  int width;
};
constexpr WidthRange kTerminalWidths[] = {
    {0x0600, 0x0605, 1},    // Arabic number signs
    {0x06DD, 0x06DD, 1},    // Arabic end of ayah
    {0x070F, 0x070F, 1},    // Syriac abbreviation mark
    {0x0890, 0x0891, 1},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2, 1},    // Arabic disputed end of ayah
    {0x110BD, 0x110BD, 1},  // Kaithi number sign
    {0x110CD, 0x110CD, 1},  // Kaithi number sign above
    {0x3248, 0x324F, 2},    // circled numbers on black squares
    {0x4DC0, 0x4DFF, 2},    // Yijing hexagrams
};

int codePointWidth(utf8proc_int32_t cp) {
  // Conjoining Hangul vowels and final consonants draw inside the syllable's first cell.
  if ((cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF)) return 0;
  for (const WidthRange& r : kTerminalWidths) {
    if (cp >= r.first && cp <= r.last) return r.width;
  }
  const int w = utf8proc_charwidth(cp);
  if (w > 0) return w;
  // A spacing mark (the Devanagari vowel sign i, U+093F) takes a cell of its own in the
  // terminal; utf8proc counts it with the marks that take none.
  if (utf8proc_category(cp) == UTF8PROC_CATEGORY_MC) return 1;
  return 0;
}

}  // namespace

Escape escapeAt(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  if (pos + 1 >= n) return {1, false};
  const char kind = text[pos + 1];
  if (kind == '[') {  // CSI: parameters and intermediates 0x20–0x3F, then a final 0x40–0x7E
    std::size_t i = pos + 2;
    while (i < n && inRange(text[i], 0x20, 0x3f)) ++i;
    if (i < n && inRange(text[i], 0x40, 0x7e)) return {i + 1 - pos, true};
    return {i - pos, false};
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    return stringSequence(text, pos);
  }
  if (inRange(kind, 0x20, 0x2f)) {  // intermediates, then one final byte (ESC ( B)
    std::size_t i = pos + 1;
    while (i < n && inRange(text[i], 0x20, 0x2f)) ++i;
    if (i < n && inRange(text[i], 0x30, 0x7e)) return {i + 1 - pos, true};
    return {i - pos, false};
  }
  if (inRange(kind, 0x30, 0x7e)) return {2, true};
  return {1, false};  // ESC before ESC, a control or a non-ASCII byte starts nothing
}

bool isSgr(std::string_view sequence) {
  if (sequence.size() < 3 || sequence[0] != kEsc || sequence[1] != '[' || sequence.back() != 'm') {
    return false;
  }
  const Escape e = escapeAt(sequence, 0);
  return e.complete && e.length == sequence.size();
}

Cluster clusterAt(std::string_view text, std::size_t pos) {
  const auto first = static_cast<unsigned char>(text[pos]);
  // ASCII followed by ASCII (or nothing) is a cluster of its own: the common case, no tables.
  if (first < 0x80 && (pos + 1 >= text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80)) {
    return {1, first >= 0x20 && first != 0x7f ? 1 : 0};
  }
  const Decoded head = decodeAt(text, pos);
  if (head.length == 0) return {1, 1};
  Cluster cluster{head.length, codePointWidth(head.cp)};
  utf8proc_int32_t previous = head.cp;
  utf8proc_int32_t state = 0;
  std::size_t i = pos + head.length;
  while (i < text.size() && text[i] != kEsc) {
    const Decoded next = decodeAt(text, i);
    if (next.length == 0 || utf8proc_grapheme_break_stateful(previous, next.cp, &state)) break;
    if (previous != kZwj) cluster.width += codePointWidth(next.cp);
    cluster.length += next.length;
    previous = next.cp;
    i += next.length;
  }
  return cluster;
}

int displayWidth(std::string_view text) {
  int width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == kEsc) {
      i += escapeAt(text, i).length;
      continue;
    }
    const Cluster c = clusterAt(text, i);
    width += c.width;
    i += c.length;
  }
  return width;
}

std::string stripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == kEsc) {
      i += escapeAt(text, i).length;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string dropBrokenEscapes(std::string_view text) {
  if (text.find(kEsc) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != kEsc) {
      out.push_back(text[i++]);
      continue;
    }
    const Escape e = escapeAt(text, i);
    if (e.complete) out.append(text.substr(i, e.length));
    i += e.length;
  }
  return out;
}

}  // namespace tideloom::style
