// Readers of open maps: a missing key, null and a value of another type all read as empty.
#include <cmath>
#include <string>

#include "support/json.hpp"

namespace tideloom::support::json {

const Value* find(const Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto& members = obj.get_ref<const Value::object_t&>();
  const auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

std::string getString(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

double getNumber(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  return v != nullptr ? numberOf(*v).value_or(0.0) : 0.0;
}

std::optional<double> numberOf(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::optional<int64_t> wholeInt64(double d) {
  // 2^63 is exact as a double; every whole double below it fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(d) || d != std::trunc(d) || d < -kLimit || d >= kLimit) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace tideloom::support::json
