// Fixed records: members apply to fields in order, exact key first, else ASCII case-insensitive.
#include <cstdint>
#include <limits>
#include <string>

#include "support/json.hpp"
#include "support/json_document.hpp"

namespace tideloom::support::json {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const Field* fieldFor(std::span<const Field> fields, std::string_view key) {
  for (const Field& f : fields) {
    if (f.key == key) return &f;
  }
  for (const Field& f : fields) {
    if (equalFold(f.key, key)) return &f;
  }
  return nullptr;
}

std::string wrongType(const Field& f, const Value& v) {
  std::string text = "json: cannot decode " + detail::describe(v) + " into ";
  if (!f.kind.empty()) text.append(f.kind).append(" ");
  return text + "field \"" + std::string(f.key) + "\"";
}

template <class Member>
Status applyMember(const Member& member, std::span<const Field> fields, const DecodeOptions& options) {
  const auto& [key, value] = member;
  const Field* f = fieldFor(fields, key);
  if (f == nullptr || value.is_null()) return {};
  if (!f->apply(value, options.integers) && options.wrongType == WrongType::Fail) return fail(wrongType(*f, value));
  return {};
}

std::string notAnObject(const Value& v) { return "json: cannot decode " + detail::describe(v) + " into an object"; }

std::optional<int64_t> integerOf(const Value& v, Integers integers) {
  if (integers == Integers::WholeDouble) {
    // Open maps hold every number as a double; fractions and values out of range read as 0.
    const auto d = numberOf(v);
    if (!d.has_value()) return std::nullopt;
    return wholeInt64(*d).value_or(0);
  }
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  return std::nullopt;  // a fraction, an exponent or beyond int64
}

}  // namespace

Field field(std::string_view key, std::string& target) {
  return {key,
          [&target](const Value& v, Integers) {
            if (!v.is_string()) return false;
            target = v.get<std::string>();
            return true;
          },
          "string"};
}

Field field(std::string_view key, int64_t& target) {
  return {key,
          [&target](const Value& v, Integers integers) {
            const auto n = integerOf(v, integers);
            if (!n.has_value()) return false;
            target = *n;
            return true;
          },
          "integer"};
}

Field field(std::string_view key, double& target) {
  return {key,
          [&target](const Value& v, Integers) {
            const auto d = numberOf(v);
            if (!d.has_value()) return false;
            target = *d;
            return true;
          },
          "number"};
}

Field field(std::string_view key, bool& target) {
  return {key,
          [&target](const Value& v, Integers) {
            if (!v.is_boolean()) return false;
            target = v.get<bool>();
            return true;
          },
          "boolean"};
}

Field field(std::string_view key, std::optional<double>& target) {
  return {key,
          [&target](const Value& v, Integers) {
            const auto d = numberOf(v);
            if (!d.has_value()) return false;
            target = *d;
            return true;
          },
          "number"};
}

Field field(std::string_view key, std::vector<Value>& target) {
  return {key,
          [&target](const Value& v, Integers) {
            if (!v.is_array()) return false;
            std::vector<Value> items;
            items.reserve(v.size());
            for (const Value& element : v) {
              if (element.is_null()) {
                items.emplace_back(Value::object());
              } else if (element.is_object()) {
                items.push_back(element);
              } else {
                return false;
              }
            }
            target = std::move(items);
            return true;
          },
          "list-of-objects"};
}

Status decodeRecord(std::string_view text, std::span<const Field> fields, DecodeOptions options) {
  auto doc = detail::parseDocument(text, true);
  if (!doc.has_value()) return tl::unexpected(doc.error());
  if (doc->root.is_null()) return {};
  if (!doc->root.is_object()) return fail(notAnObject(doc->root));
  for (const auto& member : doc->members) {
    auto status = applyMember(member, fields, options);
    if (!status.has_value()) return status;
  }
  return {};
}

Status decodeRecord(const Value& value, std::span<const Field> fields, DecodeOptions options) {
  if (value.is_null()) return {};
  if (!value.is_object()) return fail(notAnObject(value));
  for (const auto& member : value.get_ref<const Value::object_t&>()) {
    auto status = applyMember(member, fields, options);
    if (!status.has_value()) return status;
  }
  return {};
}

}  // namespace tideloom::support::json
