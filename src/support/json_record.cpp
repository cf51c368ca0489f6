// Fixed records: members apply to fields in document order, exact key first, else ASCII
// case-insensitive. Only members that fill a field are built; the rest are read and dropped.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "support/json.hpp"
#include "support/json_builder.hpp"
#include "support/json_reader.hpp"
#include "support/json_text.hpp"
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

std::string rangeText(std::string_view literal) {
  return "json: number " + detail::excerpt(literal, 40) + " is out of range";
}

}  // namespace

// Follows the document's events: the top-level object's members that fill a field are built
// (containers through a ValueBuilder) and kept; everything else is only read. The kept members
// apply once the whole text has proved to be one JSON value, so that a malformed document
// changes nothing.
class RecordStream::Decoder final : public detail::Events {
 public:
  explicit Decoder(std::span<const Field> fields) : fields_(fields) {}

  // Applies the kept members in document order.
  Status apply(const DecodeOptions& options) {
    if (top_ == Top::Other) return fail(ErrorKind::Decode, "json: cannot decode " + topShown_ + " into an object");
    for (Member& m : members_) {
      if (m.streamed) {
        if (m.streamError.empty() || options.wrongType == WrongType::Skip) continue;
        return fail(ErrorKind::Decode, m.streamError);
      }
      const bool ok = m.rangeError.empty() && m.field->apply(m.value, options.integers);
      if (ok || options.wrongType == WrongType::Skip) continue;
      if (!m.rangeError.empty()) return fail(ErrorKind::Decode, m.rangeError);
      return fail(ErrorKind::Decode, wrongType(*m.field, m.shown.empty() ? describe(m.value) : m.shown));
    }
    return {};
  }

  void null() override {
    if (streaming_) return list_.null();
    if (atStreamed()) {
      field_->items->restart();
      return keepStreamed("");
    }
    if (building_) return forward([](detail::ValueBuilder& b) { b.null(); });
    if (atDocument()) return document(Top::Null, "null");
    if (atMember()) keep(Value(nullptr), "null");
  }
  void boolean(bool b) override {
    if (streaming_) return list_.boolean(b);
    if (atStreamed()) return keepStreamed(wrongType(*field_, "boolean"));
    if (building_) return forward([b](detail::ValueBuilder& builder) { builder.boolean(b); });
    if (atDocument()) return document(Top::Other, "boolean");
    if (atMember()) keep(Value(b), "boolean");
  }
  void number(std::string_view literal) override {
    if (streaming_) return list_.number(literal);
    if (atStreamed()) {
      const bool inRange = detail::numberValue(literal).has_value();
      return keepStreamed(inRange ? wrongType(*field_, "number " + detail::excerpt(literal, 40)) : rangeText(literal));
    }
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
    if (streaming_) return list_.string(s);
    if (atStreamed()) return keepStreamed(wrongType(*field_, "string"));
    if (building_) return forward([s](detail::ValueBuilder& b) { b.string(s); });
    if (atDocument()) return document(Top::Other, "string");
    if (atMember()) keep(Value(std::string{s}), "string");
  }
  void ownedString(std::string& s) override {
    // A member's text as long as the reply: taken, not copied.
    if (!streaming_ && !atStreamed() && !building_ && !atDocument() && atMember()) {
      return keep(Value(std::move(s)), "string");
    }
    string(s);
  }
  void beginObject() override {
    if (streaming_) return list_.begin(true);
    if (atStreamed()) return list_.start(*this, field_, false);
    if (building_) return forward([](detail::ValueBuilder& b) { b.beginObject(); });
    if (atDocument()) top_ = Top::Object;
    openContainer([](detail::ValueBuilder& b) { b.beginObject(); });
  }
  void key(std::string_view k) override {
    if (streaming_) return list_.key(k);
    if (building_) return forward([k](detail::ValueBuilder& b) { b.key(k); });
    if (depth_ == 1 && top_ == Top::Object) field_ = fieldFor(fields_, k);
  }
  void endObject() override {
    if (streaming_) return list_.end(*this, true);
    if (building_) return forward([](detail::ValueBuilder& b) { b.endObject(); });
    --depth_;
  }
  void beginArray() override {
    if (streaming_) return list_.begin(false);
    if (atStreamed()) {
      field_->items->restart();
      return list_.start(*this, field_, true);
    }
    if (building_) return forward([](detail::ValueBuilder& b) { b.beginArray(); });
    if (atDocument()) document(Top::Other, "list");
    openContainer([](detail::ValueBuilder& b) { b.beginArray(); });
  }
  void endArray() override {
    if (streaming_) return list_.end(*this, false);
    if (building_) return forward([](detail::ValueBuilder& b) { b.endArray(); });
    --depth_;
  }
  detail::Whole takesWhole() override { return streaming_ ? list_.takesWhole() : detail::Whole::Events; }
  void wholeObject(std::string_view text) override { list_.whole(text); }

 private:
  enum class Top { Unknown, Null, Object, Other };

  struct Member {
    const Field* field;
    Value value;
    std::string shown;       // how an error names the value; "" to describe it
    std::string rangeError;  // a number beyond the double range made the value unusable
    bool streamed = false;   // a streamed list's member: its items have gone to the sink
    std::string streamError;
  };

  // The value of a streamed list's member, read event by event: the items pass to the sink in
  // the form it asks for; a wrong element or a number out of range stops them and makes the
  // member's error, as the list field would have it.
  class StreamedList {
   public:
    void start(Decoder& d, const Field* f, bool list) {
      field_ = f;
      list_ = list;
      depth_ = 1;
      delivering_ = list;
      formAsked_ = false;
      element_ = Element::None;
      rangeError_.clear();
      wrong_ = list ? "" : "object";
      d.streaming_ = true;
    }
    void null() {
      if (atElement()) {
        if (!delivering_) return;
        switch (field_->items->next()) {
          case ItemSink::Form::Count:
            return field_->items->counted();
          case ItemSink::Form::Value:
            return field_->items->value(Value::object());
          case ItemSink::Form::Text:
            return field_->items->text("{}");
        }
        return;
      }
      forward([](detail::Events& e) { e.null(); });
    }
    void boolean(bool b) {
      if (atElement()) return wrongElement("list holding boolean");
      forward([b](detail::Events& e) { e.boolean(b); });
    }
    void string(std::string_view s) {
      if (atElement()) return wrongElement("list holding string");
      forward([s](detail::Events& e) { e.string(s); });
    }
    void number(std::string_view literal) {
      auto v = detail::numberValue(literal);
      if (!v.has_value()) outOfRange(literal);
      if (atElement()) {
        if (v.has_value()) wrongElement("list holding number " + encode(*v));
        return;
      }
      forward([literal](detail::Events& e) { e.number(literal); });
    }
    void key(std::string_view k) {
      forward([k](detail::Events& e) { e.key(k); });
    }
    // An item that is counted, or passed on encoded as it is, needs no events when its text is
    // in order: the form the sink wants is asked here, once for the item.
    detail::Whole takesWhole() {
      if (!atElement() || !delivering_) return detail::Whole::Events;
      form_ = field_->items->next();
      formAsked_ = true;
      if (form_ == ItemSink::Form::Count) return detail::Whole::Valid;
      if (form_ == ItemSink::Form::Text && field_->items->picks().empty()) return detail::Whole::Encoded;
      return detail::Whole::Events;
    }
    void whole(std::string_view text) {
      formAsked_ = false;
      form_ == ItemSink::Form::Text ? field_->items->text(text) : field_->items->counted();
    }
    void begin(bool object) {
      if (atElement()) {
        element_ = Element::Count;
        if (!object) {
          // A list inside the list is wrong; built, it tells what it holds for the error text.
          if (wrong_.empty() && rangeError_.empty()) element_ = Element::Described;
        } else if (delivering_) {
          const auto form = formAsked_ ? form_ : field_->items->next();
          formAsked_ = false;
          element_ = form == ItemSink::Form::Value  ? Element::Value
                     : form == ItemSink::Form::Text ? Element::Text
                                                    : Element::Count;
        }
        if (element_ == Element::Value || element_ == Element::Described) values_.reset();
        if (element_ == Element::Text) {
          texts_.reset();
          texts_.setPicks(field_->items->picks());
        }
      }
      ++depth_;
      forward([object](detail::Events& e) { object ? e.beginObject() : e.beginArray(); });
    }
    // The end of a container: an element, the list, or one inside them.
    void end(Decoder& d, bool object) {
      --depth_;
      if (depth_ == 0) {
        d.streaming_ = false;
        std::string error = rangeError_;
        if (error.empty() && !wrong_.empty()) error = wrongType(*field_, wrong_);
        return d.keepStreamed(std::move(error));
      }
      forward([object](detail::Events& e) { object ? e.endObject() : e.endArray(); });
      if (list_ && depth_ == 1) finishElement();
    }

   private:
    enum class Element { None, Count, Value, Text, Described };

    bool atElement() const { return list_ && depth_ == 1; }

    void wrongElement(std::string shown) {
      if (wrong_.empty() && rangeError_.empty()) wrong_ = std::move(shown);
      delivering_ = false;
    }
    void outOfRange(std::string_view literal) {
      if (rangeError_.empty()) rangeError_ = rangeText(literal);
      delivering_ = false;
    }

    // An event inside an element (or inside the wrong object that is the member's value).
    // An event inside an element goes to the builder of the element's form.
    template <class Event>
    void forward(Event event) {
      if (element_ == Element::Value || element_ == Element::Described) event(values_);
      if (element_ == Element::Text) event(texts_);
    }

    void finishElement() {
      const Element done = element_;
      element_ = Element::None;
      if (done == Element::Described) {
        if (rangeError_.empty()) wrongElement("list holding " + describe(values_.value()));
        return;
      }
      if (!delivering_) return;
      if (done == Element::Value) field_->items->value(std::move(values_.value()));
      if (done == Element::Text) field_->items->text(texts_.text());
      if (done == Element::Count) field_->items->counted();
    }

    const Field* field_ = nullptr;
    bool list_ = false;
    int depth_ = 0;  // containers open from the member's value down
    bool delivering_ = false;
    // The form of the item at hand, once asked.
    ItemSink::Form form_ = ItemSink::Form::Count;
    bool formAsked_ = false;
    Element element_ = Element::None;
    std::string rangeError_;
    std::string wrong_;  // how the error names what does not fit, "" while all fit
    detail::ValueBuilder values_;
    detail::TextBuilder texts_;
  };

  bool atDocument() const { return depth_ == 0 && top_ == Top::Unknown; }
  // The value of a member that fills a streamed list.
  bool atStreamed() const { return atMember() && field_->items != nullptr; }

  void keepStreamed(std::string error) {
    Member m{field_, Value(), "", "", true, std::move(error)};
    members_.push_back(std::move(m));
    field_ = nullptr;
  }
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
    members_.push_back({field_, std::move(v), std::move(shown), std::move(rangeError), false, {}});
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
  bool streaming_ = false;
  StreamedList list_;
};

namespace {

// The items of a parsed list, handed to a sink as a streamed list hands them.
void deliver(ItemSink& sink, Value::array_t& items) {
  for (Value& element : items) {
    switch (sink.next()) {
      case ItemSink::Form::Count:
        sink.counted();
        break;
      case ItemSink::Form::Value:
        sink.value(element.is_null() ? Value::object() : std::move(element));
        break;
      case ItemSink::Form::Text:
        sink.text(element.is_null() ? "{}" : encode(element));
        break;
    }
  }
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
          "integer", true};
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

Field field(std::string_view key, ItemSink& sink) {
  Field f{key,
          [&sink](Value& v, Integers) {
            if (v.is_null()) {
              sink.restart();
              return true;
            }
            if (!v.is_array()) return false;
            auto& items = v.get_ref<Value::array_t&>();
            for (const Value& element : items) {
              if (!element.is_object() && !element.is_null()) return false;
            }
            sink.restart();
            deliver(sink, items);
            return true;
          },
          "list-of-objects"};
  f.items = &sink;
  return f;
}

RecordStream::RecordStream(std::span<const Field> fields, DecodeOptions options)
    : decoder_(std::make_unique<Decoder>(fields)),
      reader_(std::make_unique<detail::ChunkReader>(*decoder_)),
      options_(options) {}

RecordStream::~RecordStream() = default;

Status RecordStream::feed(std::string_view piece) { return reader_->feed(piece); }

Status RecordStream::finish() {
  if (auto st = reader_->finish(); !st) return st;
  return decoder_->apply(options_);
}

Status decodeRecord(std::string_view text, std::span<const Field> fields, DecodeOptions options) {
  RecordStream::Decoder decoder(fields);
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
