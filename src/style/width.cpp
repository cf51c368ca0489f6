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

int codePointWidth(utf8proc_int32_t cp) {
  // Conjoining Hangul vowels and final consonants draw inside the syllable's first cell.
  if ((cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF)) return 0;
  const int w = utf8proc_charwidth(cp);
  return w < 0 ? 0 : w;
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
