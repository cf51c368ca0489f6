// Encoding: compact wire form and the indented config-file form.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/hex.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace tideloom::support::json {

namespace detail {

namespace {

// The bytes that appendQuoted writes as they are: printable ASCII but the quote, the backslash
// and the three HTML characters.
constexpr std::array<bool, 256> kVerbatim = [] {
  std::array<bool, 256> verbatim{};
  for (int b = 0x20; b < 0x80; ++b) verbatim[static_cast<std::size_t>(b)] = true;
  for (const unsigned char b : {'"', '\\', '<', '>', '&'}) verbatim[b] = false;
  return verbatim;
}();

// The end of the run of verbatim bytes from `from`, eight at a time; the last few are left to the
// caller.
std::size_t verbatimWords(std::string_view s, std::size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  for (; from + 8 <= s.size(); from += 8) {
    uint64_t w = 0;
    std::memcpy(&w, s.data() + from, 8);
    const uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) | hasZero(w ^ (kOnes * '"')) |
                             hasZero(w ^ (kOnes * '\\')) | hasZero(w ^ (kOnes * '<')) | hasZero(w ^ (kOnes * '>')) |
                             hasZero(w ^ (kOnes * '&'));
    if (special != 0) break;
  }
  return from;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = verbatimWords(s, i);
    while (run < s.size() && kVerbatim[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const char c = s[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const utf8::Rune rune = utf8::decode(s.substr(i));
      if (rune.length == 0) {
        out += "\\ufffd";
        ++i;
      } else if (rune.codePoint == 0x2028 || rune.codePoint == 0x2029) {
        // Valid JSON, but line terminators to JavaScript readers.
        out += rune.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
        i += rune.length;
      } else {
        out.append(s.substr(i, rune.length));
        i += rune.length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        // Escaped so that the text is safe to embed in HTML.
        out += "\\u";
        appendHex(out, byte, 4);
        break;
      default:
        if (byte < 0x20) {  // backspace and form feed too, as \u0008 and \u000c
          out += "\\u";
          appendHex(out, byte, 4);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace detail

namespace {

using detail::appendQuoted;

// Shortest text that reads back to the same double; exponent form only for very large or very
// small magnitudes ("1e+21", "1e-07"), whole values without a decimal point. The fixed form is
// built from the shortest digits: to_chars' own fixed form may print every digit of a large
// value's exact binary expansion (123456788999999995904 for 1.23456789e20).
bool appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  if (d == 0) {
    out += std::signbit(d) ? "-0" : "0";
    return true;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const double magnitude = std::fabs(d);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out += text;
    return true;
  }
  // text is [-]D[.DDD]e(+|-)XX
  const auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return true;
}

template <class Int>
void appendInteger(std::string& out, Int n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

}  // namespace

namespace detail {

bool appendScalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      out += "null";
      return true;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Value::value_t::number_integer:
      appendInteger(out, v.get<Value::number_integer_t>());
      return true;
    case Value::value_t::number_unsigned:
      appendInteger(out, v.get<Value::number_unsigned_t>());
      return true;
    case Value::value_t::number_float:
      return appendDouble(out, v.get<double>());
    case Value::value_t::string:
      appendQuoted(out, v.get_ref<const std::string&>());
      return true;
    default:
      return false;  // binary and discarded values have no JSON text
  }
}

}  // namespace detail

namespace {

using detail::appendScalar;

bool appendCompact(std::string& out, const Value& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.get_ref<const Value::object_t&>()) {  // kept in key byte order
      if (!first) out += ',';
      first = false;
      appendQuoted(out, key);
      out += ':';
      if (!appendCompact(out, member)) return false;
    }
    out += '}';
    return true;
  }
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out += ',';
      first = false;
      if (!appendCompact(out, element)) return false;
    }
    out += ']';
    return true;
  }
  return appendScalar(out, v);
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

bool appendIndented(std::string& out, const Value& v, int depth) {
  if (v.is_object() && !v.empty()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.get_ref<const Value::object_t&>()) {
      if (!first) out += ',';
      first = false;
      newline(out, depth + 1);
      appendQuoted(out, key);
      out += ": ";
      if (!appendIndented(out, member, depth + 1)) return false;
    }
    newline(out, depth);
    out += '}';
    return true;
  }
  if (v.is_array() && !v.empty()) {
    out += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out += ',';
      first = false;
      newline(out, depth + 1);
      if (!appendIndented(out, element, depth + 1)) return false;
    }
    newline(out, depth);
    out += ']';
    return true;
  }
  return appendCompact(out, v);
}

}  // namespace

Result<std::string> encodeChecked(const Value& v) {
  std::string out;
  if (!appendCompact(out, v)) return fail(ErrorKind::Refused, "json: cannot encode a number that is not finite");
  return out;
}

std::string encode(const Value& v) { return encodeChecked(v).value_or(std::string()); }

std::string encodeIndented(const std::vector<std::pair<std::string, Value>>& members) {
  if (members.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    newline(out, 1);
    appendQuoted(out, key);
    out += ": ";
    if (!appendIndented(out, value, 1)) return std::string();
  }
  out += "\n}";
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s);
  return out;
}

}  // namespace tideloom::support::json
