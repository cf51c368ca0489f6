#pragma once
// Internal to the JSON codec: builds a Value from the reader's events, for open maps and for
// the members that fill a record's fields.
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_reader.hpp"

namespace tideloom::support::json::detail {

class ValueBuilder final : public Events {
 public:
  void null() override { put(Value(nullptr)); }
  void boolean(bool b) override { put(Value(b)); }
  void number(std::string_view literal) override;
  void string(std::string_view s) override { put(Value(std::string(s))); }
  void beginObject() override { open(Value::object()); }
  void key(std::string_view k) override { key_.assign(k); }
  void endObject() override { close(); }
  void beginArray() override { open(Value::array()); }
  void endArray() override { close(); }

  // True once one whole value has been built.
  bool complete() const { return complete_; }
  // The value built so far; its contents may be moved out.
  Value& value() { return root_; }
  // "json: number … is out of range" for the first number beyond the double range (built as
  // null), or "" when there was none.
  const std::string& rangeError() const { return rangeError_; }
  // Ready for the next value.
  void reset();

 private:
  void put(Value v);
  void open(Value container);
  void close();

  Value root_;
  std::vector<Value*> stack_;  // the open containers, innermost last
  std::string key_;
  std::string rangeError_;
  bool complete_ = false;
};

}  // namespace tideloom::support::json::detail
