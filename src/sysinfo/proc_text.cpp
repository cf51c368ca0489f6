/*
 * Loads a statistics file whole and cuts it into fields and numbers for the sysinfo parsers. The
 * views from fields and trim point into the caller's text, which must outlive them. Both number
 * parsers insist on consuming the entire field and otherwise return nothing, which leaves the
 * choice of a fallback to the caller.
 */
#include "sysinfo/proc_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace tideloom::sysinfo::detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A leading "+" is accepted as a sign; from_chars takes only "-".
std::string_view dropPlus(std::string_view s) {
  // The plus stays when nothing or another sign follows, so "+" and "+-5" fail in from_chars
  // rather than the second passing as -5.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  return s;
}

}  // namespace

std::optional<std::string> readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads until the end of the stream instead of asking for the size first, since files under
  // /proc commonly report a size of 0.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> parseFloat(std::string_view field) {
  std::string_view s = dropPlus(field);
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // This must come before the range check: from_chars moves end past a number that is out of
  // range, so "1e999x" is rejected here as malformed. Text that is no number leaves end at the
  // start and fails too.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large does not parse.
    std::string copy(s);
    // from_chars reports both range errors alike; strtod separates them, giving infinity for
    // "1e999" and zero for "1e-999". It needs a terminated string, hence the copy.
    double v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) return std::nullopt;
    return v;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<int64_t> parseCounter(std::string_view field) {
  std::string_view s = dropPlus(field);
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace tideloom::sysinfo::detail
