/*
 * Measures and strips text by walking it once, jumping over each escape sequence by its byte
 * length. Both walks rely on that length being at least 1 to make progress and on it staying
 * inside the text.
 */
#include "term/width.hpp"

#include <utf8proc.h>

namespace tideloom::term {

std::size_t escapeLength(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  // An ESC as the last byte is a sequence of length 1.
  if (pos + 1 >= n) return n - pos;
  const char kind = text[pos + 1];
  if (kind == '[') {  // CSI: parameters and intermediates, then one final byte 0x40–0x7E
    std::size_t i = pos + 2;
    while (i < n && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
    // For ESC[31m the final byte m is at offset 4, so the length is 5. A sequence cut off before
    // its final byte takes the rest of the text.
    return (i < n ? i + 1 : n) - pos;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    // A string sequence, ended by BEL or ST (ESC \).
    for (std::size_t i = pos + 2; i < n; ++i) {
      if (text[i] == '\a') return i + 1 - pos;
      if (text[i] == '\x1b' && i + 1 < n && text[i + 1] == '\\') return i + 2 - pos;
    }
    return n - pos;
  }
  return 2;
}

int codepointWidth(int codepoint) {
  const int w = utf8proc_charwidth(codepoint);
  return w < 0 ? 0 : w;
}

int displayWidth(std::string_view text) {
  int width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      i += escapeLength(text, i);
      continue;
    }
    utf8proc_int32_t cp = 0;
    const auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                      static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // Advancing by one byte lets decoding pick up again at the next valid character; two stray
    // bytes count as 2 columns.
    if (len <= 0) {  // a stray byte shows as one replacement character
      ++width;
      ++i;
      continue;
    }
    width += codepointWidth(cp);
    i += static_cast<std::size_t>(len);
  }
  return width;
}

std::string stripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      i += escapeLength(text, i);
      continue;
    }
    // Copying bytewise is enough: no byte of a multi-byte UTF-8 character equals ESC.
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace tideloom::term
