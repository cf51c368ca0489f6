#pragma once
// The one JSON wire codec.
//
// Values: `Value` (nlohmann::json) holds any JSON document; an object is an "open map" kept whole.
// Readers of open maps treat a missing key, null and a value of another type alike, as empty or
// zero, and treat every number as a double.
//
// Parsing: the whole text must be one JSON value with white space around it and nothing else (a
// byte order mark or a NUL fails). Invalid UTF-8 inside a string becomes U+FFFD (one per bad
// byte), and so does a "\u" escape of a lone surrogate. Errors: an empty or non-JSON text,
// nesting deeper than 10000 levels, and a number beyond the double range where it is kept (any
// number of an open map; a member that fills a field). Error texts quote at most a short excerpt
// of the text. Duplicate keys in an open map: the last one wins.
//
// Records: `decodeRecord` fills fixed fields from an object's members in document order. A member
// fills the field whose key it equals exactly, else equals without regard to ASCII letter case;
// the last applicable member wins; null leaves a plain field and empties a list or optional
// field; members that fill no field are read but never built. A value of the wrong JSON type is
// an error (WrongType::Fail, API replies) or leaves the field alone (WrongType::Skip, the config
// file and job payloads). The document null leaves every field. A document that is not one JSON
// value changes nothing; on a wrong type with WrongType::Fail the fields before it have been
// filled: decode into a record that is dropped on failure.
// Errors read like: json: cannot decode number 12.5 into integer field "level".
//
// Encoding: members in ascending byte order of keys, no white space, numbers in the shortest text
// that reads back to the same double (50, 37.5, 1e+21, 1e-07), "<", ">", "&" as \u003c \u003e
// \u0026, U+2028/U+2029 escaped, control characters but \n \r \t as \u00XX, invalid UTF-8 as
// \ufffd.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.hpp"

namespace tideloom::support::json {

using Value = nlohmann::json;

namespace detail {
class ChunkReader;
}

// Parses a whole document (any JSON value).
Result<Value> parse(std::string_view text);
// Parses a whole document but builds only the members of its top-level object whose keys equal
// one of `keys`, so that the rest costs no memory: an open map of those members, or null when
// the document is no object. Errors as parse() (numbers only in the members built).
Result<Value> parseMembers(std::string_view text, std::span<const std::string_view> keys);

// Open-map readers. `obj` may be any value; a non-object reads as empty.
const Value* find(const Value& obj, std::string_view key);      // nullptr when absent
std::string getString(const Value& obj, std::string_view key);  // "" unless a string
double getNumber(const Value& obj, std::string_view key);       // 0 unless a number
std::optional<double> numberOf(const Value& v);                 // any JSON number as a double
// A double that is a whole number within the int64 range, else nullopt.
std::optional<int64_t> wholeInt64(double d);

// Compact wire encoding (see above). A number that is not finite has no JSON text: encodeChecked
// fails on it and encode() then yields "" (callers send an empty body, as for any encoder failure).
// Never throws.
Result<std::string> encodeChecked(const Value& v);
std::string encode(const Value& v);
// The config-file layout: "{", then one member per line in the given order, indented by two
// blanks as "key": value, commas between, then "}" with no final line break. Escaping and numbers
// as in encode(); nested objects and lists are indented the same way. "" when encode would fail.
std::string encodeIndented(const std::vector<std::pair<std::string, Value>>& members);
// A JSON string literal with the escaping above, quotes included.
std::string quote(std::string_view s);

// ---- fixed records ----

enum class WrongType { Fail, Skip };
// How integer fields accept numbers: only integral literals within int64 (API replies, config;
// 12.5, 1e3, 1.0 and 9223372036854775808 do not fit), or any number read as a double, which gives
// its value when whole and within int64 and 0 otherwise (job payloads read from open maps).
enum class Integers { LiteralOnly, WholeDouble };

class ItemSink;

struct Field {
  std::string_view key;
  // Applies a value, null included; may take the value's contents. Returns false when the
  // value's type does not fit the field.
  std::function<bool(Value&, Integers)> apply;
  // What the field holds ("integer", "string", ...), for error texts.
  std::string_view kind = {};
  // An integer field: the literal -0 is 0 there (elsewhere the double negative zero).
  bool integer = false;
  // A streamed list: its items go to the sink as they are read (see ItemSink).
  ItemSink* items = nullptr;
};

Field field(std::string_view key, std::string& target);
Field field(std::string_view key, int64_t& target);
Field field(std::string_view key, double& target);
Field field(std::string_view key, bool& target);
Field field(std::string_view key, std::optional<double>& target);
// A list of open maps: each element an object, or null (an item without keys); any other element
// fails the field.
Field field(std::string_view key, std::vector<Value>& target);

// Takes the items of a streamed list one at a time, as they are read, so that a list of any
// length costs the memory of one item. The items are those a list-of-objects field would hold (an
// object, or null as an item without keys) and arrive before the document has proved valid: a
// decode that fails afterwards voids them. Once an element is wrong (not an object or null, or
// holding a number beyond the double range) no more items come and the decode fails as the
// list field's would. For API replies (WrongType::Fail).
// Of an item, a member that a reader takes: its key (equal, or equal without regard to ASCII
// letter case), and for an object the members of it to take in turn. A member with `members`
// keeps an object value and a leaf keeps a scalar; any other value becomes null.
struct Pick {
  std::string_view key;
  bool anyCase = false;
  std::span<const Pick> members = {};
};

class ItemSink {
 public:
  enum class Form { Count, Value, Text };
  virtual ~ItemSink() = default;
  // For Form::Text: when not empty, the encoding holds only these members of the item (the
  // rest is read and dropped), so that an item costs no more than what its reader takes.
  virtual std::span<const Pick> picks() const { return {}; }
  // A member of the list's key begins: the items before belong to an earlier one that it
  // replaces (the last one wins). A null member empties the list and is followed by no item.
  virtual void restart() = 0;
  // How the next item is wanted: only counted, built as an open map, or as its compact encoding
  // (as encode() writes the open map).
  virtual Form next() = 0;
  virtual void counted() {}
  virtual void value(Value item) { (void)item; }
  virtual void text(std::string_view encoded) { (void)encoded; }
};

// A list of open maps that streams into the sink; null empties it.
Field field(std::string_view key, ItemSink& sink);

struct DecodeOptions {
  WrongType wrongType = WrongType::Fail;
  Integers integers = Integers::LiteralOnly;
};

// Decodes a document's text into the fields. Errors: empty or malformed text, a document that is
// neither an object nor null, and (with WrongType::Fail) a member of the wrong type or a number
// out of range in a member that fills a field.
Status decodeRecord(std::string_view text, std::span<const Field> fields, DecodeOptions options = {});
// decodeRecord for a document that arrives in pieces (a reply as it is received): the same
// fields, results and errors, whatever the pieces. Between pieces it holds the members that fill
// a field and an unfinished token, never the text itself.
class RecordStream {
 public:
  explicit RecordStream(std::span<const Field> fields, DecodeOptions options = {});
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;
  // The next bytes. A syntax error ends the decode here; every other error comes from finish(),
  // as decodeRecord would order them.
  Status feed(std::string_view piece);
  // The end of the document: fails as decodeRecord would, or fills the fields.
  Status finish();

 private:
  friend Status decodeRecord(std::string_view text, std::span<const Field> fields, DecodeOptions options);
  class Decoder;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<detail::ChunkReader> reader_;
  DecodeOptions options_;
};

// Decodes an already parsed value (an open map) into the fields; members apply in key byte order.
Status decodeRecord(const Value& value, std::span<const Field> fields, DecodeOptions options = {});
// Text given as std::string or a literal is text, not a JSON string value.
inline Status decodeRecord(const std::string& text, std::span<const Field> fields, DecodeOptions options = {}) {
  return decodeRecord(std::string_view(text), fields, options);
}
inline Status decodeRecord(const char* text, std::span<const Field> fields, DecodeOptions options = {}) {
  return decodeRecord(std::string_view(text), fields, options);
}

}  // namespace tideloom::support::json
