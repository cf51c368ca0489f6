// The terminal-safe filter on any bytes: the result is valid UTF-8 without control, bidi or
// format characters (a newline only where kept), and filtering it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace support = tideloom::support;

namespace {

bool forbidden(char32_t cp, bool keepNewlines) {
  if (cp == '\n') return !keepNewlines;
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200B || cp == 0x200E ||
         cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF ||
         cp == 0x2028 || cp == 0x2029;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool keepNewlines = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string safe = support::terminalSafe(text, keepNewlines);
  for (size_t i = 0; i < safe.size();) {
    const auto rune = support::utf8::decode(std::string_view(safe).substr(i));
    FUZZ_CHECK(rune.length > 0);
    FUZZ_CHECK(!forbidden(rune.codePoint, keepNewlines));
    i += rune.length;
  }
  FUZZ_CHECK(support::terminalSafe(safe, keepNewlines) == safe);
  return 0;
}
