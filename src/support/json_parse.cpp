// Open maps: the reader's events built into one Value.
#include <string>
#include <string_view>
#include <utility>

#include "support/json.hpp"
#include "support/json_builder.hpp"
#include "support/json_reader.hpp"

namespace tideloom::support::json {

namespace detail {

void ValueBuilder::number(std::string_view literal) {
  auto v = numberValue(literal);
  if (!v.has_value()) {
    // Building goes on after a bad number, so one pass still ends with a complete value; callers
    // must check rangeError() before they trust the null left in its place.
    if (rangeError_.empty()) rangeError_ = "json: number " + excerpt(literal, 40) + " is out of range";
    v = Value(nullptr);
  }
  put(std::move(*v));
}

void ValueBuilder::reset() {
  // The pointers in stack_ lead into root_, so the two are cleared together.
  root_ = Value();
  stack_.clear();
  key_.clear();
  rangeError_.clear();
  complete_ = false;
}

void ValueBuilder::put(Value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    complete_ = true;  // a scalar document
    return;
  }
  Value& parent = *stack_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(v));
  } else {
    parent[key_] = std::move(v);  // a repeated key: the last one wins
  }
}

// Places the container in its parent first and then stacks the address of that placed element. The
// address stays good because, while a container is open, events go only to the innermost one: its
// parent gets no new element that could move it.
void ValueBuilder::open(Value container) {
  Value* slot = nullptr;
  if (stack_.empty()) {
    root_ = std::move(container);
    slot = &root_;
  } else if (Value& parent = *stack_.back(); parent.is_array()) {
    parent.push_back(std::move(container));
    slot = &parent.back();
  } else {
    // key_ is used up here, before the keys of the new object overwrite it.
    slot = &(parent[key_] = std::move(container));
  }
  stack_.push_back(slot);
}

void ValueBuilder::close() {
  stack_.pop_back();
  complete_ = stack_.empty();
}

}  // namespace detail

namespace {

// Builds only the top-level object's members whose keys are asked for; the rest is only read.
class MemberPicker final : public detail::Events {
 public:
  explicit MemberPicker(std::span<const std::string_view> keys) : keys_(keys) {}

  void null() override {
    scalar([](detail::Events& e) { e.null(); });
  }
  void boolean(bool b) override {
    scalar([b](detail::Events& e) { e.boolean(b); });
  }
  void number(std::string_view literal) override {
    scalar([literal](detail::Events& e) { e.number(literal); });
  }
  void string(std::string_view s) override {
    scalar([s](detail::Events& e) { e.string(s); });
  }
  // Only a top-level object sets object_; with any other document result() gives a null Value
  // instead of an error.
  void beginObject() override {
    if (depth_ == 0) object_ = true;
    open([](detail::Events& e) { e.beginObject(); });
  }
  void key(std::string_view k) override {
    // Keys inside a picked member go to the builder alone, so key_ still names that member when
    // keep() runs.
    if (building_) return builder_.key(k);
    if (depth_ != 1) return;
    picked_ = false;
    for (const std::string_view wanted : keys_) picked_ = picked_ || wanted == k;
    if (picked_) key_.assign(k);
  }
  void endObject() override {
    close([](detail::Events& e) { e.endObject(); });
  }
  void beginArray() override {
    open([](detail::Events& e) { e.beginArray(); });
  }
  void endArray() override {
    close([](detail::Events& e) { e.endArray(); });
  }

  Result<Value> result() {
    if (!rangeError_.empty()) return fail(ErrorKind::Decode, rangeError_);
    return object_ ? std::move(map_) : Value();
  }

 private:
  template <class Event>
  void scalar(Event event) {
    if (!building_ && !(depth_ == 1 && picked_)) return;
    event(builder_);
    if (!building_) keep();
  }
  // depth_ counts only containers that are not being built. With "a" wanted, {"a":{"b":1},"c":[2]}
  // holds depth_ at 1 throughout a's object, while c's array takes it to 2 and back to 1.
  template <class Event>
  void open(Event event) {
    if (building_ || (depth_ == 1 && picked_)) {
      if (!building_) builder_.reset();
      building_ = true;
      event(builder_);
      return;
    }
    ++depth_;
  }
  template <class Event>
  void close(Event event) {
    if (!building_) {
      --depth_;
      return;
    }
    event(builder_);
    // Inner containers close without completing the builder; just the member's own closing bracket
    // ends the building.
    if (builder_.complete()) {
      building_ = false;
      keep();
    }
  }
  void keep() {
    // Taken before the reset below wipes it. An error stays even if a repeated key later replaces
    // the value it came from.
    if (!builder_.rangeError().empty() && rangeError_.empty()) rangeError_ = builder_.rangeError();
    map_[key_] = std::move(builder_.value());  // a repeated key: the last one wins
    builder_.reset();
    picked_ = false;
  }

  std::span<const std::string_view> keys_;
  int depth_ = 0;
  bool object_ = false;
  bool picked_ = false;
  bool building_ = false;
  std::string key_;
  detail::ValueBuilder builder_;
  Value map_ = Value::object();
  std::string rangeError_;
};

}  // namespace

Result<Value> parseMembers(std::string_view text, std::span<const std::string_view> keys) {
  MemberPicker picker(keys);
  if (auto st = detail::read(text, picker); !st) return tl::unexpected(st.error());
  return picker.result();
}

Result<Value> parse(std::string_view text) {
  detail::ValueBuilder builder;
  if (auto st = detail::read(text, builder); !st) return tl::unexpected(st.error());
  // One out-of-range number at any depth, such as 1e400, fails the whole document.
  if (!builder.rangeError().empty()) return fail(ErrorKind::Decode, builder.rangeError());
  return std::move(builder.value());
}

}  // namespace tideloom::support::json
