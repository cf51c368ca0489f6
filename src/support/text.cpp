#include "support/text.hpp"

#include <cstdio>

#include "support/utf8.hpp"

namespace tideloom::support {

namespace {

// Invisible characters that reorder or hide text ("Trojan source" spoofing): the bidi embeddings,
// overrides, isolates and marks, the deprecated format controls beside them, the zero-width space,
// the byte order mark, and the line and paragraph separators.
bool spoofing(char32_t cp) {
  return cp == 0x061C || cp == 0x200B || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF || cp == 0x2028 || cp == 0x2029;
}

// What a code point becomes on a terminal: itself (empty result), or a replacement.
std::string_view replacementFor(char32_t cp, bool keepNewlines) {
  if (cp == '\n' && keepNewlines) return {};
  if (cp == '\t') return " ";  // harmless, but it would break column alignment
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || spoofing(cp)) return utf8::kReplacement;
  return {};
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string terminalSafe(std::string_view text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const utf8::Rune rune = utf8::decode(text.substr(i));
    if (rune.length == 0) {
      out += utf8::kReplacement;
      ++i;
      continue;
    }
    if (keepNewlines && text.substr(i).starts_with("\r\n")) {  // a CRLF line end is a line end
      ++i;
      continue;
    }
    const std::string_view replacement = replacementFor(rune.codePoint, keepNewlines);
    if (replacement.empty()) {
      out.append(text.substr(i, rune.length));
    } else {
      out += replacement;
    }
    i += rune.length;
  }
  return out;
}

std::string humanBytesUpToGib(int64_t bytes) {
  const double x = static_cast<double>(bytes);
  char buffer[64];
  if (x >= 1073741824.0) {
    std::snprintf(buffer, sizeof buffer, "%.2f GiB", x / 1073741824.0);
  } else if (x >= 1048576.0) {
    std::snprintf(buffer, sizeof buffer, "%.2f MiB", x / 1048576.0);
  } else if (x >= 1024.0) {
    std::snprintf(buffer, sizeof buffer, "%.2f KiB", x / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld B", static_cast<long long>(bytes));
  }
  return buffer;
}

std::vector<std::string_view> splitLines(std::string_view text, FinalNewline finalNewline) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size() || finalNewline == FinalNewline::StartsLine) lines.push_back(text.substr(start));
  return lines;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string trimTrailingSlashes(std::string_view url) {
  const auto end = url.find_last_not_of('/');
  return std::string(end == std::string_view::npos ? std::string_view() : url.substr(0, end + 1));
}

std::string_view trimSpace(std::string_view text) {
  // Leading: step over white-space runes from the front.
  while (!text.empty()) {
    const utf8::Rune rune = utf8::decode(text);
    if (rune.length == 0 || !isWhiteSpace(rune.codePoint)) break;
    text.remove_prefix(rune.length);
  }
  // Trailing: a rune ends at the last byte; find its start among the last four bytes.
  while (!text.empty()) {
    std::size_t length = 0;
    for (std::size_t n = 1; n <= 4 && n <= text.size(); ++n) {
      const utf8::Rune rune = utf8::decode(text.substr(text.size() - n));
      if (rune.length == n) {
        length = n;
        break;
      }
    }
    if (length == 0 || !isWhiteSpace(utf8::decode(text.substr(text.size() - length)).codePoint)) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace tideloom::support
