// The document reader: a state machine over the text with a stack of its own, so that deep
// nesting costs no native stack, and nothing is built here: the Events decide what to keep.
#include "support/json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace tideloom::support::json::detail {

namespace {

// Nothing on the wire nests like this; the limit keeps recursion over built values (copying,
// printing) within the stack.
constexpr std::size_t kMaxDepth = 10000;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool highSurrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool lowSurrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The offending byte at `at` for an error text.
std::string describeByte(std::string_view text, std::size_t at) {
  if (text.substr(at).starts_with("\xEF\xBB\xBF")) return "U+FEFF (byte order mark)";
  const auto b = static_cast<unsigned char>(text[at]);
  if (b == 0) return "NUL";
  if (b >= 0x20 && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
  std::string shown = "byte 0x";
  appendHex(shown, b, 2, HexCase::Upper);
  return shown;
}

class Reader {
 public:
  Reader(std::string_view text, Events& events) : s_(text), events_(events) {}

  Status run() {
    skipSpace();
    if (i_ >= s_.size()) return fail(ErrorKind::Decode, "json: empty document");
    bool wantValue = true;
    for (;;) {
      if (wantValue) {
        skipSpace();
        if (i_ >= s_.size()) return unexpectedEnd();
        const char c = s_[i_];
        if (c == '{' || c == '[') {
          if (stack_.size() >= kMaxDepth) return fail(ErrorKind::Decode, "json: document nested too deeply");
          stack_.push_back(c);
          ++i_;
          c == '{' ? events_.beginObject() : events_.beginArray();
          skipSpace();
          if (i_ < s_.size() && s_[i_] == (c == '{' ? '}' : ']')) {
            ++i_;
            close();
            wantValue = false;
          } else if (c == '{') {
            if (auto st = memberKey(); !st) return st;
          }
          continue;
        }
        if (auto st = scalar(); !st) return st;
        wantValue = false;
        continue;
      }
      skipSpace();
      if (stack_.empty()) {
        if (i_ < s_.size()) return syntax(i_, "invalid character " + describeByte(s_, i_) + " after top-level value");
        return {};
      }
      if (i_ >= s_.size()) return unexpectedEnd();
      const char c = s_[i_];
      const bool inObject = stack_.back() == '{';
      if (c == ',') {
        ++i_;
        wantValue = true;
        if (inObject) {
          skipSpace();
          if (auto st = memberKey(); !st) return st;
        }
      } else if (c == (inObject ? '}' : ']')) {
        ++i_;
        close();
      } else {
        return syntax(i_, "invalid character " + describeByte(s_, i_) +
                              (inObject ? " after object key:value pair" : " after array element"));
      }
    }
  }

 private:
  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }

  void close() {
    const char c = stack_.back();
    stack_.pop_back();
    c == '{' ? events_.endObject() : events_.endArray();
  }

  static tl::unexpected<Error> syntax(std::size_t at, const std::string& reason) {
    return fail(ErrorKind::Decode, "json: syntax error at offset " + std::to_string(at) + ": " + reason);
  }
  tl::unexpected<Error> unexpectedEnd() const { return syntax(s_.size(), "unexpected end of input"); }
  tl::unexpected<Error> invalid(std::string_view where) const {
    if (i_ >= s_.size()) return unexpectedEnd();
    return syntax(i_, "invalid character " + describeByte(s_, i_) + " " + std::string(where));
  }

  // A key and its colon; i_ stands at the key.
  Status memberKey() {
    if (i_ >= s_.size()) return unexpectedEnd();
    if (s_[i_] != '"') return invalid("looking for beginning of object key string");
    if (auto st = readString(); !st) return st;
    events_.key(scratch_);
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != ':') return invalid("after object key");
    ++i_;
    return {};
  }

  Status scalar() {
    switch (s_[i_]) {
      case '"':
        if (auto st = readString(); !st) return st;
        events_.string(scratch_);
        return {};
      case 't':
        return literal("true", [this] { events_.boolean(true); });
      case 'f':
        return literal("false", [this] { events_.boolean(false); });
      case 'n':
        return literal("null", [this] { events_.null(); });
      default:
        if (s_[i_] == '-' || isDigit(s_[i_])) return number();
        return invalid("looking for beginning of value");
    }
  }

  template <class Emit>
  Status literal(std::string_view word, Emit emit) {
    for (const char expected : word) {
      if (i_ >= s_.size() || s_[i_] != expected) return invalid("in literal " + std::string(word));
      ++i_;
    }
    emit();
    return {};
  }

  void digits() {
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
  }

  Status number() {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (i_ < s_.size() && isDigit(s_[i_])) {
      digits();
    } else {
      return invalid("in numeric literal");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return invalid("after decimal point in numeric literal");
      digits();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return invalid("in exponent of numeric literal");
      digits();
    }
    events_.number(s_.substr(start, i_ - start));
    return {};
  }

  // Decodes the string at i_ (its opening quote) into scratch_.
  Status readString() {
    const std::size_t start = i_;
    ++i_;
    scratch_.clear();
    for (;;) {
      std::size_t plain = i_;
      while (plain < s_.size()) {
        const auto b = static_cast<unsigned char>(s_[plain]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++plain;
      }
      scratch_.append(s_.substr(i_, plain - i_));
      i_ = plain;
      if (i_ >= s_.size()) return syntax(start, "string " + excerpt(s_.substr(start)) + " is not terminated");
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return {};
      }
      if (b == '\\') {
        if (auto st = escape(start); !st) return st;
      } else if (b < 0x20) {
        return invalid("in string literal");
      } else {
        const utf8::Rune rune = utf8::decode(s_.substr(i_));
        if (rune.length == 0) {
          scratch_ += utf8::kReplacement;  // one per byte that starts no valid sequence
          ++i_;
        } else {
          scratch_.append(s_.substr(i_, rune.length));
          i_ += rune.length;
        }
      }
    }
  }

  // The code unit of "\uXXXX" at `at`, or -1 when the text there is not one.
  long unitAt(std::size_t at) const {
    if (at + 6 > s_.size() || s_[at] != '\\' || s_[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const int h = hexDigitValue(s_[k]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    return unit;
  }

  // The escape at i_ (a backslash) inside the string that starts at `start`.
  Status escape(std::size_t start) {
    if (i_ + 1 >= s_.size()) return syntax(start, "string " + excerpt(s_.substr(start)) + " is not terminated");
    const char e = s_[i_ + 1];
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        return unicodeEscape(start);
      default:
        ++i_;
        return invalid("in string escape code");
    }
    scratch_ += plain;
    i_ += 2;
    return {};
  }

  Status unicodeEscape(std::size_t start) {
    for (std::size_t k = i_ + 2; k < i_ + 6; ++k) {
      if (k >= s_.size()) return syntax(start, "string " + excerpt(s_.substr(start)) + " is not terminated");
      if (hexDigitValue(s_[k]) < 0) {
        i_ = k;
        return invalid("in \\u hexadecimal character escape");
      }
    }
    const long unit = unitAt(i_);
    i_ += 6;
    if (highSurrogate(unit)) {
      const long next = unitAt(i_);
      if (lowSurrogate(next)) {
        utf8::append(scratch_, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
        i_ += 6;
        return {};
      }
      scratch_ += utf8::kReplacement;  // a lone half; what follows is read on its own
    } else if (lowSurrogate(unit)) {
      scratch_ += utf8::kReplacement;
    } else {
      utf8::append(scratch_, static_cast<char32_t>(unit));
    }
    return {};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Events& events_;
  std::string scratch_;
  std::vector<char> stack_;  // '{' or '[' for each open container
};

// from_chars reports overflow and underflow alike. Tells them apart by the decimal exponent of
// the first significant digit: at 1 or more the literal overflowed.
bool beyondLargest(std::string_view lit) {
  std::size_t i = lit.starts_with('-') ? 1 : 0;
  std::size_t intEnd = i;
  while (intEnd < lit.size() && isDigit(lit[intEnd])) ++intEnd;
  std::size_t firstNonZero = i;
  while (firstNonZero < intEnd && lit[firstNonZero] == '0') ++firstNonZero;
  int64_t lead = 0;
  if (firstNonZero < intEnd) {
    lead = static_cast<int64_t>(intEnd - firstNonZero) - 1;
  } else if (intEnd < lit.size() && lit[intEnd] == '.') {
    std::size_t z = intEnd + 1;
    while (z < lit.size() && lit[z] == '0') ++z;
    if (z >= lit.size() || !isDigit(lit[z])) return false;  // zero
    lead = -static_cast<int64_t>(z - intEnd);
  } else {
    return false;
  }
  int64_t exponent = 0;
  if (const auto e = lit.find_first_of("eE"); e != std::string_view::npos) {
    std::size_t p = e + 1;
    const bool negative = p < lit.size() && lit[p] == '-';
    if (p < lit.size() && (lit[p] == '-' || lit[p] == '+')) ++p;
    for (; p < lit.size() && isDigit(lit[p]); ++p) {
      exponent = std::min<int64_t>(exponent * 10 + (lit[p] - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent > 0;
}

}  // namespace

Status read(std::string_view text, Events& events) { return Reader(text, events).run(); }

std::optional<Value> numberValue(std::string_view lit) {
  const char* first = lit.data();
  const char* last = lit.data() + lit.size();
  if (lit.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    if (auto [end, ec] = std::from_chars(first, last, i); ec == std::errc() && end == last) return Value(i);
    uint64_t u = 0;
    if (auto [end, ec] = std::from_chars(first, last, u); ec == std::errc() && end == last) return Value(u);
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(first, last, d);
  if (ec == std::errc() && end == last) return Value(d);
  if (ec == std::errc::result_out_of_range && !beyondLargest(lit)) return Value(lit.starts_with('-') ? -0.0 : 0.0);
  return std::nullopt;
}

std::string excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const utf8::Rune rune = utf8::decode(text.substr(i));
    const std::string_view piece = rune.length == 0 ? utf8::kReplacement : text.substr(i, rune.length);
    if (out.size() + piece.size() > limit) return out + "…";
    out.append(piece);
    i += rune.length == 0 ? 1 : rune.length;
  }
  return out;
}

}  // namespace tideloom::support::json::detail
