#include "support/duration.hpp"

#include <cstdint>

namespace tideloom::support {

namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |int64 min|

bool digit(char c) { return c >= '0' && c <= '9'; }

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},  // micro sign
    {"\xCE\xBCs", 1'000},  // Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

std::optional<uint64_t> unitValue(std::string_view name) {
  for (const Unit& u : kUnits) {
    if (u.name == name) return u.nanoseconds;
  }
  return std::nullopt;
}

// fraction / scale of `unit`, rounded down, exactly: scale is a power of ten above fraction. Digit
// by digit from the last one, as 32-bit targets have no 128-bit product; floor((a + floor(b)) / 10)
// is floor((a + b) / 10), and every step stays below ten units.
uint64_t fractionOf(uint64_t fraction, uint64_t scale, uint64_t unit) {
  uint64_t carry = 0;
  for (; scale > 1; scale /= 10, fraction /= 10) carry = (unit * (fraction % 10) + carry) / 10;
  return carry;
}

// One "<number>[.<fraction>]<unit>" at the start of `s`, in nanoseconds; advances `s`.
std::optional<uint64_t> component(std::string_view& s) {
  uint64_t whole = 0;
  std::size_t i = 0;
  for (; i < s.size() && digit(s[i]); ++i) {
    if (whole > kMaxMagnitude / 10) return std::nullopt;
    whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
    if (whole > kMaxMagnitude) return std::nullopt;
  }
  const bool hasWhole = i > 0;
  // The fraction keeps as many digits as fit; later ones cannot change a nanosecond count.
  uint64_t fraction = 0;
  uint64_t scale = 1;
  bool hasFraction = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    bool full = false;
    for (; i < s.size() && digit(s[i]); ++i) {
      hasFraction = true;
      if (full || scale > UINT64_MAX / 10) {
        full = true;
        continue;
      }
      fraction = fraction * 10 + static_cast<uint64_t>(s[i] - '0');
      scale *= 10;
    }
  }
  if (!hasWhole && !hasFraction) return std::nullopt;
  std::size_t unitEnd = i;
  while (unitEnd < s.size() && s[unitEnd] != '.' && !digit(s[unitEnd])) ++unitEnd;
  const auto unit = unitValue(s.substr(i, unitEnd - i));
  if (!unit.has_value()) return std::nullopt;  // missing or unknown
  s.remove_prefix(unitEnd);

  uint64_t total = 0;
  if (__builtin_mul_overflow(whole, *unit, &total)) return std::nullopt;
  total += fractionOf(fraction, scale, *unit);  // less than one unit: no overflow past 2^63
  if (total > kMaxMagnitude) return std::nullopt;
  return total;
}

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!text.empty()) {
    const auto part = component(text);
    if (!part.has_value() || *part > kMaxMagnitude - total) return std::nullopt;
    total += *part;
  }
  if (negative) {
    // -2^63 is representable; negate in unsigned arithmetic to reach it.
    return std::chrono::nanoseconds(static_cast<int64_t>(~total + 1));
  }
  if (total > kMaxMagnitude - 1) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

std::string formatUptime(std::chrono::nanoseconds elapsed) {
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();  // toward zero
  std::string out;
  if (seconds < 0) {
    out += '-';
    seconds = -seconds;
  }
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds % 3600 / 60;
  const int64_t secs = seconds % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(secs) + "s";
  return out;
}

}  // namespace tideloom::support
