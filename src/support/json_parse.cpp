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
    if (rangeError_.empty()) rangeError_ = "json: number " + excerpt(literal, 40) + " is out of range";
    v = Value(nullptr);
  }
  put(std::move(*v));
}

void ValueBuilder::reset() {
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

void ValueBuilder::open(Value container) {
  Value* slot = nullptr;
  if (stack_.empty()) {
    root_ = std::move(container);
    slot = &root_;
  } else if (Value& parent = *stack_.back(); parent.is_array()) {
    parent.push_back(std::move(container));
    slot = &parent.back();
  } else {
    slot = &(parent[key_] = std::move(container));
  }
  stack_.push_back(slot);
}

void ValueBuilder::close() {
  stack_.pop_back();
  complete_ = stack_.empty();
}

}  // namespace detail

Result<Value> parse(std::string_view text) {
  detail::ValueBuilder builder;
  if (auto st = detail::read(text, builder); !st) return tl::unexpected(st.error());
  if (!builder.rangeError().empty()) return fail(ErrorKind::Decode, builder.rangeError());
  return std::move(builder.value());
}

}  // namespace tideloom::support::json
