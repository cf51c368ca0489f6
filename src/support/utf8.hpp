#pragma once
// UTF-8 stepping shared by the support layer's text and JSON code.
#include <cstddef>
#include <string>
#include <string_view>

namespace tideloom::support::utf8 {

struct Rune {
  char32_t codePoint = 0;
  std::size_t length = 0;  // 0: the first byte starts no valid sequence
};

// Decodes the sequence at the start of `s` (not empty). Overlong forms, surrogates and values
// above U+10FFFF are invalid.
Rune decode(std::string_view s);

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void append(std::string& out, char32_t codePoint);

}  // namespace tideloom::support::utf8
