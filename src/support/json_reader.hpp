#pragma once
// Internal to the JSON codec: one pass over a document's text that reports what it finds as
// events, so that open maps are built from them and records take only the members they need.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/json.hpp"

namespace tideloom::support::json::detail {

// How a receiver takes an object: as its events, or as its text in one piece when that text is
// valid JSON, or when it is exactly what encode() writes for the object.
enum class Whole { Events, Valid, Encoded };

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
  // A string held in the reader's own buffer (one that spanned pieces or held escapes): the
  // receiver may take it, which spares a copy of a long one.
  virtual void ownedString(std::string& s) { string(s); }
  virtual void beginObject() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void endObject() = 0;
  virtual void beginArray() = 0;
  virtual void endArray() = 0;
  // Asked when an object begins (its opening brace read, no event given yet). Unless the answer is
  // Whole::Events, the object's text comes to wholeObject() in place of its events whenever all of
  // it lies in the piece at hand and it is of that kind; otherwise the events follow as ever.
  virtual Whole takesWhole() { return Whole::Events; }
  virtual void wholeObject(std::string_view text) { (void)text; }
};

// Reads one whole document: white space, one value, white space, and nothing else (a byte order
// mark, a NUL or any other byte outside the value fails). Events before an error have been
// reported. Errors read "json: empty document", "json: document nested too deeply" or
// "json: syntax error at offset N: <reason>", quoting at most a short excerpt of the text.
Status read(std::string_view text, Events& events);

class Machine;

// Reads a document that arrives in pieces of any size: the same events, and the same errors with
// the same offsets, as read() over the whole text. Between pieces it holds only the bytes of an
// unfinished number, literal, escape or UTF-8 sequence (a string's decoded part is the events'
// buffer). After an error every call returns it again.
class ChunkReader {
 public:
  explicit ChunkReader(Events& events);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The next bytes of the document.
  Status feed(std::string_view piece);
  // The document has ended: an unfinished value is an error, as read() finds it.
  Status finish();

 private:
  Status readFrom(std::string_view text, bool last);

  std::unique_ptr<Machine> machine_;
  std::string pending_;  // bytes handed back: an unfinished token's start
  std::size_t retryAt_ = 0;
  std::optional<Error> error_;
};

// The value of a number literal: an integer within int64 (or uint64) stays one, anything else
// becomes the nearest double (a magnitude too small to hold reads as zero). "-0" is the double
// negative zero (an integer field takes it as 0). Nothing when the
// magnitude is beyond the double range.
std::optional<Value> numberValue(std::string_view literal);

// At most `limit` bytes of `text`, cut at a character boundary, "…" added when cut.
std::string excerpt(std::string_view text, std::size_t limit = 32);

}  // namespace tideloom::support::json::detail
