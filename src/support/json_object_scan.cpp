// One pass over an object's text, without events or copies. Anything it is not sure of (the end of
// the piece, a syntax error, an unusual escape or number, deep nesting) ends the look with 0: the
// reader then walks the object as ever and finds what there is to find.
#include "support/json_object_scan.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/hex.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace tideloom::support::json::detail {

namespace {

// A number literal longer than this, or with an exponent, may be beyond the double range, which
// the reader reports: such numbers take the reader's way (in the encoder's form they are checked).
constexpr std::size_t kSafeNumberLength = 300;
// An integer literal of at most this many digits is an int64 that the encoder writes as it reads.
constexpr std::size_t kPlainIntegerDigits = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// a < b in byte order, for the short keys of an item, where a call of memcmp costs more than the
// comparison.
bool before(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return static_cast<unsigned char>(a[k]) < static_cast<unsigned char>(b[k]);
  }
  return a.size() < b.size();
}

using Bytes16 = unsigned char __attribute__((vector_size(16)));
// Where sixteen bytes fit one vector register.
constexpr bool kWide = sizeof(void*) == 8 && std::endian::native == std::endian::little;

template <Whole Form>
class Scan {
 public:
  explicit Scan(std::string_view text, std::size_t at) : s_(text), i_(at) {}

  std::size_t objectEnd() { return object(1) ? i_ : 0; }

 private:
  static constexpr bool kEncoded = Form == Whole::Encoded;

  void skipSpace() {
    if constexpr (!kEncoded) {
      while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
    }
  }

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  // i_ stands at '{'.
  bool object(int depth) {
    ++i_;
    skipSpace();
    if (at('}')) {
      ++i_;
      return true;
    }
    std::string_view previous;
    bool first = true;
    for (;;) {
      if (!at('"')) return false;
      const std::size_t keyFrom = ++i_;
      bool escaped = false;
      if (!string(escaped)) return false;
      if constexpr (kEncoded) {
        // Raw keys compare as the decoded ones do only without escapes.
        const std::string_view key = s_.substr(keyFrom, i_ - 1 - keyFrom);
        if (escaped || (!first && !before(previous, key))) return false;
        previous = key;
        first = false;
      }
      skipSpace();
      if (!at(':')) return false;
      ++i_;
      skipSpace();
      if (!value(depth)) return false;
      skipSpace();
      if (at('}')) {
        ++i_;
        return true;
      }
      if (!at(',')) return false;
      ++i_;
      skipSpace();
    }
  }

  // i_ stands at '['.
  bool array(int depth) {
    ++i_;
    skipSpace();
    if (at(']')) {
      ++i_;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      skipSpace();
      if (at(']')) {
        ++i_;
        return true;
      }
      if (!at(',')) return false;
      ++i_;
      skipSpace();
    }
  }

  bool value(int depth) {
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return depth < kMaxWholeDepth && object(depth + 1);
      case '[':
        return depth < kMaxWholeDepth && array(depth + 1);
      case '"': {
        ++i_;
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (s_.size() - i_ < word.size()) return false;
    for (const char c : word) {
      if (s_[i_++] != c) return false;
    }
    return true;
  }

  // The first byte from `from` that a string cannot hold as it stands: the quote, the backslash, a
  // control character, and in the encoder's form also any byte above ASCII and the three it
  // escapes for HTML. Eight at a time where it can.
  std::size_t plainEnd(std::size_t from) const {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::size_t p = from;
    if constexpr (kWide) {
      // Sixteen at a time: the compiler's vectors become one register's instructions on the
      // 64-bit targets (SSE2, NEON); a lane is all ones where its byte is special.
      while (p + 16 <= s_.size()) {
        Bytes16 v;
        std::memcpy(&v, s_.data() + p, 16);
        auto special = (v == '\\') | (v < 0x20);
        if constexpr (kEncoded) {
          special |= (v >= 0x80) | ((v | 0x04) == '&') | ((v | 0x02) == '>');
        } else {
          special |= v == '"';
        }
        uint64_t low = 0;
        uint64_t high = 0;
        std::memcpy(&low, &special, 8);
        std::memcpy(&high, reinterpret_cast<const char*>(&special) + 8, 8);
        if ((low | high) != 0) {
          const int bit = low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high);
          return p + static_cast<std::size_t>(bit) / 8;
        }
        p += 16;
      }
    }
    while (p + 8 <= s_.size()) {
      uint64_t w = 0;
      std::memcpy(&w, s_.data() + p, 8);
      // Borrows reach only bytes above a flagged one, so the lowest flag is exact.
      uint64_t special = hasZero(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh);
      if constexpr (kEncoded) {
        // One bit set on each side folds two bytes into one test: '"' (0x22) and '&' (0x26) both
        // become 0x26, '<' (0x3C) and '>' (0x3E) both 0x3E, and no other byte becomes either.
        special |=
            (w & kHigh) | hasZero((w | (kOnes * 0x04)) ^ (kOnes * '&')) | hasZero((w | (kOnes * 0x02)) ^ (kOnes * '>'));
      } else {
        special |= hasZero(w ^ (kOnes * '"'));
      }
      if (special != 0) {
        if constexpr (std::endian::native == std::endian::little) {
          return p + static_cast<std::size_t>(std::countr_zero(special)) / 8;
        }
        break;
      }
      p += 8;
    }
    while (p < s_.size()) {
      const auto b = static_cast<unsigned char>(s_[p]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      if (kEncoded && (b >= 0x80 || b == '<' || b == '>' || b == '&')) break;
      ++p;
    }
    return p;
  }

  // i_ stands after the opening quote; on success after the closing one.
  bool string(bool& escaped) {
    for (;;) {
      i_ = plainEnd(i_);
      if (i_ >= s_.size()) return false;
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return true;
      }
      if (b == '\\') {
        escaped = true;
        if (!escape()) return false;
        continue;
      }
      if (b < 0x80) return false;  // a control character, or what the encoder escapes
      const utf8::Rune rune = utf8::decode(s_.substr(i_));
      if (rune.length == 0 || rune.codePoint == 0x2028 || rune.codePoint == 0x2029) return false;
      i_ += rune.length;
    }
  }

  // i_ stands at a backslash.
  bool escape() {
    if (i_ + 1 >= s_.size()) return false;
    const char e = s_[i_ + 1];
    if (e == 'u') return unicodeEscape();
    // The short escapes that the encoder writes; the reader takes \/, \b and \f as well.
    constexpr std::string_view kShort = kEncoded ? "\"\\nrt" : "\"\\/bfnrt";
    if (kShort.find(e) == std::string_view::npos) return false;
    i_ += 2;
    return true;
  }

  bool unicodeEscape() {
    if (i_ + 6 > s_.size()) return false;
    unsigned unit = 0;
    for (std::size_t k = i_ + 2; k < i_ + 6; ++k) {
      const char c = s_[k];
      // The encoder writes lower-case digits.
      if (kEncoded && c >= 'A' && c <= 'F') return false;
      const int h = hexDigitValue(c);
      if (h < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(h);
    }
    if constexpr (kEncoded) {
      // Only what the encoder escapes this way: control characters without a short escape, the
      // three HTML characters and the two line separators.
      const bool control = unit < 0x20 && unit != '\n' && unit != '\r' && unit != '\t';
      if (!control && unit != '<' && unit != '>' && unit != '&' && unit != 0x2028 && unit != 0x2029) return false;
    }
    i_ += 6;
    return true;
  }

  bool number() {
    const std::size_t from = i_;
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (i_ < s_.size() && isDigit(s_[i_])) {
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    } else {
      return false;
    }
    [[maybe_unused]] bool integer = true;
    [[maybe_unused]] bool exponent = false;
    if (at('.')) {
      ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      integer = false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      integer = false;
      exponent = true;
    }
    if (i_ >= s_.size()) return false;  // the number may go on in the next piece
    const std::string_view literal = s_.substr(from, i_ - from);
    if constexpr (!kEncoded) {
      return !exponent && literal.size() <= kSafeNumberLength;
    } else {
      const std::size_t digits = literal.size() - (literal.front() == '-' ? 1 : 0);
      if (integer && digits <= kPlainIntegerDigits) return true;
      const auto v = numberValue(literal);
      if (!v.has_value()) return false;
      number_.clear();
      return appendScalar(number_, *v) && number_ == literal;
    }
  }

  std::string_view s_;
  std::size_t i_;
  std::string number_;  // the encoder's text of a number, to compare
};

}  // namespace

std::size_t wholeObjectEnd(std::string_view text, std::size_t at, Whole form) {
  if (at >= text.size() || text[at] != '{') return 0;
  switch (form) {
    case Whole::Valid:
      return Scan<Whole::Valid>(text, at).objectEnd();
    case Whole::Encoded:
      return Scan<Whole::Encoded>(text, at).objectEnd();
    case Whole::Events:
      break;
  }
  return 0;
}

}  // namespace tideloom::support::json::detail
