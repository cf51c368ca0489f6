#pragma once
// Internal to the JSON codec: the encoder's writers of strings and scalars, and a builder that
// writes a value's compact encoding straight from the reader's events, so that a list's items
// can be passed on encoded without building them first.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_reader.hpp"

namespace tideloom::support::json::detail {

// A JSON string literal with the codec's escaping, appended to `out`.
void appendQuoted(std::string& out, std::string_view s);
// The text of a scalar (null, boolean, number, string); false for a number that is not finite.
bool appendScalar(std::string& out, const Value& v);

// Writes the encoding that encode() gives the value the events describe, as the ValueBuilder would
// build it: members in ascending byte order of keys, a repeated key's last value, numbers as the
// open map holds them.
class TextBuilder final : public Events {
 public:
  void null() override;
  void boolean(bool b) override;
  void number(std::string_view literal) override;
  void string(std::string_view s) override;
  void beginObject() override { begin(true); }
  void key(std::string_view k) override;
  void endObject() override { end(true); }
  void beginArray() override { begin(false); }
  void endArray() override { end(false); }

  // The members of the top-level object to keep (see Pick); empty: all. Set before the value.
  void setPicks(std::span<const Pick> picks) { picks_ = picks; }

  // True once one whole value has been written.
  bool complete() const { return complete_; }
  // The encoding of the finished value.
  std::string_view text() const { return text_; }
  // "json: number … is out of range" for the first number beyond the double range, or "".
  const std::string& rangeError() const { return rangeError_; }
  // Ready for the next value; buffers are kept for it.
  void reset();

 private:
  struct Member {
    std::size_t at, end;           // `"key":value` in the frame's text
    std::size_t keyAt, keyLength;  // the key as read, in the frame's keys
    std::size_t order;             // of appearance
  };
  struct Frame {
    bool object = false;
    bool first = true;
    // An array's encoding so far, or an object's members as `"key":value` joined by commas,
    // which is the object's encoding when the keys came in ascending order (`ordered`).
    std::string text;
    std::string keys;
    std::vector<Member> members;
    bool ordered = true;
    std::string parentKey;  // the key of this container in an object around it
    // Which members an object keeps (filtered) and what becomes of the current member's value.
    bool filtered = false;
    std::span<const Pick> picks;
    const Pick* pick = nullptr;  // the current member's, when filtered
    bool drop = false;           // the current member is not kept
  };
  // What a value becomes in the container that receives it.
  enum class Fate { Keep, Null, Drop };
  enum class Kind { Null, Scalar, Object, Array };
  Fate fate(Kind kind) const;
  void begin(bool object);
  void end(bool object);

  void put(std::string_view encoded);
  // Where the next value's text goes (its key recorded when in an object), and the end of it.
  std::string& beginPut(std::string_view key);
  void endPut();
  void open(bool object);
  void closeObject();
  void closeArray();

  std::vector<Frame> frames_;  // reused: frames_[0..depth_) are open
  std::size_t depth_ = 0;
  std::span<const Pick> picks_;
  int skip_ = 0;  // containers open inside a value that is dropped or became null
  std::string key_;
  Member member_{};  // the member being put
  std::string text_;
  std::string rangeError_;
  bool complete_ = false;
};

}  // namespace tideloom::support::json::detail
