// Fixed records: members apply to fields in document order, exact key first, else ASCII
// case-insensitive. Only members that fill a field are built; the rest are read and dropped.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "support/json.hpp"
#include "support/json_builder.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tideloom::support::json {

namespace {

const Field* fieldFor(std::span<const Field> fields, std::string_view key) {
  for (const Field& f : fields) {
    if (f.key == key) return &f;
  }
  for (const Field& f : fields) {
    if (equalsIgnoringCase(f.key, key)) return &f;
  }
  return nullptr;
}

// Short description of a value for error texts: "string", "object", "number 12.5", ...
std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "boolean";
    case Value::value_t::string:
      return "string";
    case Value::value_t::object:
      return "object";
    case Value::value_t::array:
      for (const auto& element : v) {
        if (!element.is_object() && !element.is_null()) return "list holding " + describe(element);
      }
      return "list";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number " + encode(v);
    default:
      return "value";
  }
}

std::string wrongType(const Field& f, const std::string& shown) {
  std::string text = "json: cannot decode " + shown + " into ";
  if (!f.kind.empty()) text.append(f.kind).append(" ");
  return text + "field \"" + std::string(f.key) + "\"";
}

// Follows the document's events: the top-level object's members that fill a field are built
// (containers through a ValueBuilder) and kept; everything else is only read. The kept members
// apply once the whole text has proved to be one JSON value, so that a malformed document
// changes nothing.
class RecordDecoder final : public detail::Events {
 public:
  explicit RecordDecoder(std::span<const Field> fields) : fields_(fields) {}

  // Applies the kept members in document order.
  Status apply(const DecodeOptions& options) {
    if (top_ == Top::Other) return fail(ErrorKind::Decode, "json: cannot decode " + topShown_ + " into an object");
    for (Member& m : members_) {
      const bool ok = m.rangeError.empty() && m.field->apply(m.value, options.integers);
      if (ok || options.wrongType == WrongType::Skip) continue;
      if (!m.rangeError.empty()) return fail(ErrorKind::Decode, m.rangeError);
      return fail(ErrorKind::Decode, wrongType(*m.field, m.shown.empty() ? describe(m.value) : m.shown));
    }
    return {};
  }

  void null() override {
    if (building_) return forward([](detail::ValueBuilder& b) { b.null(); });
    if (atDocument()) return document(Top::Null, "null");
    if (atMember()) keep(Value(nullptr), "null");
  }
  void boolean(bool b) override {
    if (building_) return forward([b](detail::ValueBuilder& builder) { builder.boolean(b); });
    if (atDocument()) return document(Top::Other, "boolean");
    if (atMember()) keep(Value(b), "boolean");
  }
  void number(std::string_view literal) override {
    if (building_) return forward([literal](detail::ValueBuilder& b) { b.number(literal); });
    if (atDocument()) return document(Top::Other, "number " + detail::excerpt(literal, 40));
    if (!atMember()) return;
    auto v = detail::numberValue(literal);
    // The one integral literal that reads as a double: an integer field takes it as 0.
    if (field_->integer && literal == "-0") v = Value(int64_t{0});
    if (!v.has_value()) return keep(Value(), "", "json: number " + detail::excerpt(literal, 40) + " is out of range");
    keep(std::move(*v), "number " + detail::excerpt(literal, 40));
  }
  void string(std::string_view s) override {
    if (building_) return forward([s](detail::ValueBuilder& b) { b.string(s); });
    if (atDocument()) return document(Top::Other, "string");
    if (atMember()) keep(Value(std::string{s}), "string");
  }
  void beginObject() override {
    if (building_) return forward([](detail::ValueBuilder& b) { b.beginObject(); });
    if (atDocument()) top_ = Top::Object;
    openContainer([](detail::ValueBuilder& b) { b.beginObject(); });
  }
  void key(std::string_view k) override {
    if (building_) return forward([k](detail::ValueBuilder& b) { b.key(k); });
    if (depth_ == 1 && top_ == Top::Object) field_ = fieldFor(fields_, k);
  }
  void endObject() override {
    if (building_) return forward([](detail::ValueBuilder& b) { b.endObject(); });
    --depth_;
  }
  void beginArray() override {
    if (building_) return forward([](detail::ValueBuilder& b) { b.beginArray(); });
    if (atDocument()) document(Top::Other, "list");
    openContainer([](detail::ValueBuilder& b) { b.beginArray(); });
  }
  void endArray() override {
    if (building_) return forward([](detail::ValueBuilder& b) { b.endArray(); });
    --depth_;
  }

 private:
  enum class Top { Unknown, Null, Object, Other };

  struct Member {
    const Field* field;
    Value value;
    std::string shown;       // how an error names the value; "" to describe it
    std::string rangeError;  // a number beyond the double range made the value unusable
  };

  bool atDocument() const { return depth_ == 0 && top_ == Top::Unknown; }
  // The value of a member that fills a field.
  bool atMember() const { return depth_ == 1 && top_ == Top::Object && field_ != nullptr; }

  void document(Top top, std::string shown) {
    top_ = top;
    topShown_ = std::move(shown);
  }

  template <class Event>
  void openContainer(Event event) {
    if (atMember()) {
      building_ = true;
      builder_.reset();
      event(builder_);
      return;
    }
    ++depth_;  // the document's object, or a container that is only read
  }

  template <class Event>
  void forward(Event event) {
    event(builder_);
    if (!builder_.complete()) return;
    building_ = false;
    keep(std::move(builder_.value()), "", builder_.rangeError());
  }

  void keep(Value v, std::string shown, std::string rangeError = {}) {
    members_.push_back({field_, std::move(v), std::move(shown), std::move(rangeError)});
    field_ = nullptr;
  }

  std::span<const Field> fields_;
  Top top_ = Top::Unknown;
  std::string topShown_;
  int depth_ = 0;                 // open containers that are only read (the document's object included)
  const Field* field_ = nullptr;  // the field the current member fills
  bool building_ = false;
  detail::ValueBuilder builder_;
  std::vector<Member> members_;
};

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
          [&target](Value& v, Integers) {
            if (v.is_null()) return true;
            if (!v.is_string()) return false;
            target = std::move(v.get_ref<std::string&>());
            return true;
          },
          "string"};
}

Field field(std::string_view key, int64_t& target) {
  return {key,
          [&target](Value& v, Integers integers) {
            if (v.is_null()) return true;
            const auto n = integerOf(v, integers);
            if (!n.has_value()) return false;
            target = *n;
            return true;
          },
          "integer",
          true};
}

Field field(std::string_view key, double& target) {
  return {key,
          [&target](Value& v, Integers) {
            if (v.is_null()) return true;
            const auto d = numberOf(v);
            if (!d.has_value()) return false;
            target = *d;
            return true;
          },
          "number"};
}

Field field(std::string_view key, bool& target) {
  return {key,
          [&target](Value& v, Integers) {
            if (v.is_null()) return true;
            if (!v.is_boolean()) return false;
            target = v.get<bool>();
            return true;
          },
          "boolean"};
}

Field field(std::string_view key, std::optional<double>& target) {
  return {key,
          [&target](Value& v, Integers) {
            if (v.is_null()) {
              target.reset();
              return true;
            }
            const auto d = numberOf(v);
            if (!d.has_value()) return false;
            target = *d;
            return true;
          },
          "number"};
}

Field field(std::string_view key, std::vector<Value>& target) {
  return {key,
          [&target](Value& v, Integers) {
            if (v.is_null()) {
              target.clear();
              return true;
            }
            if (!v.is_array()) return false;
            auto& items = v.get_ref<Value::array_t&>();
            for (const Value& element : items) {
              if (!element.is_object() && !element.is_null()) return false;
            }
            for (Value& element : items) {
              if (element.is_null()) element = Value::object();
            }
            target = std::move(items);  // moved, not copied: a long list is held once
            return true;
          },
          "list-of-objects"};
}

Status decodeRecord(std::string_view text, std::span<const Field> fields, DecodeOptions options) {
  RecordDecoder decoder(fields);
  if (auto st = detail::read(text, decoder); !st) return st;
  return decoder.apply(options);
}

Status decodeRecord(const Value& value, std::span<const Field> fields, DecodeOptions options) {
  if (value.is_null()) return {};
  if (!value.is_object()) return fail(ErrorKind::Decode, "json: cannot decode " + describe(value) + " into an object");
  for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
    const Field* f = fieldFor(fields, key);
    if (f == nullptr) continue;
    Value copy = member;
    if (!f->apply(copy, options.integers) && options.wrongType == WrongType::Fail) {
      return fail(ErrorKind::Decode, wrongType(*f, describe(member)));
    }
  }
  return {};
}

}  // namespace tideloom::support::json
