#pragma once
// Internal to the JSON codec: one pass over a document's text that reports what it finds as
// events, so that open maps are built from them and records take only the members they need.
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/json.hpp"

namespace tideloom::support::json::detail {

// Receives a document's parts in order. Strings and keys arrive decoded (escapes resolved,
// invalid UTF-8 and lone surrogate escapes as U+FFFD) in a buffer that the next event reuses;
// numbers arrive as the literal text.
class Events {
 public:
  virtual ~Events() = default;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void number(std::string_view literal) = 0;
  virtual void string(std::string_view s) = 0;
  virtual void beginObject() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void endObject() = 0;
  virtual void beginArray() = 0;
  virtual void endArray() = 0;
};

// Reads one whole document: white space, one value, white space, and nothing else (a byte order
// mark, a NUL or any other byte outside the value fails). Events before an error have been
// reported. Errors read "json: empty document", "json: document nested too deeply" or
// "json: syntax error at offset N: <reason>", quoting at most a short excerpt of the text.
Status read(std::string_view text, Events& events);

// The value of a number literal: an integer within int64 (or uint64) stays one, anything else
// becomes the nearest double (a magnitude too small to hold reads as zero). Nothing when the
// magnitude is beyond the double range.
std::optional<Value> numberValue(std::string_view literal);

// At most `limit` bytes of `text`, cut at a character boundary, "…" added when cut.
std::string excerpt(std::string_view text, std::size_t limit = 32);

}  // namespace tideloom::support::json::detail
