// The reader fed in pieces must see exactly what it sees in the whole text: the same events in
// the same order, and the same error at the same offset.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_object_scan.hpp"
#include "support/json_reader.hpp"

namespace tideloom::support::json::detail {
namespace {

// Writes every event as a line, so that two readings compare as two strings.
class Recorder final : public Events {
 public:
  // Filled in order of arrival and compared only as a whole. Text goes in unescaped, so a string
  // with a line feed spans two lines of the log.
  std::string log;
  void null() override { log += "null\n"; }
  void boolean(bool b) override { log += b ? "true\n" : "false\n"; }
  // The number stays as its literal, so -0 and 1e999 are compared as written, with no conversion
  // that could blur them.
  void number(std::string_view literal) override { log.append("num ").append(literal) += '\n'; }
  void string(std::string_view s) override { log.append("str ").append(s) += '\n'; }
  void beginObject() override { log += "{\n"; }
  void key(std::string_view k) override { log.append("key ").append(k) += '\n'; }
  void endObject() override { log += "}\n"; }
  void beginArray() override { log += "[\n"; }
  void endArray() override { log += "]\n"; }
};

struct Reading {
  std::string events;
  std::string error;  // "" when the document read
};

// The events before an error are kept too, so a comparison also covers how far the reader came
// before it failed.
Reading whole(std::string_view text) {
  Recorder r;
  auto st = read(text, r);
  return {r.log, st ? "" : st.error().message};
}

// Cycles through the sizes and trims the last piece to what is left: sizes 1, 5, 2, 11 cut a text
// of 10 bytes into 1, 5, 2 and 2. The list must not be empty or hold only zeros, or the loop could
// not advance. An error from feed ends the reading at once.
Reading inPieces(std::string_view text, const std::vector<size_t>& sizes) {
  Recorder r;
  ChunkReader reader(r);
  size_t at = 0;
  for (size_t k = 0; at < text.size(); ++k) {
    const size_t n = std::min(sizes[k % sizes.size()], text.size() - at);
    if (auto st = reader.feed(text.substr(at, n)); !st) return {r.log, st.error().message};
    at += n;
  }
  // Some faults show only at the end: "[1,2" has no bad byte, and an empty text never enters the
  // loop. A bare 12345 is also complete only here, as another digit could still have followed.
  auto st = reader.finish();
  return {r.log, st ? "" : st.error().message};
}

// Size 1 cuts inside every escape, literal and UTF-8 sequence. Size 4096 takes the short documents
// in one piece and still splits the string of 5000 bytes.
const std::vector<std::vector<size_t>> kPieceSizes = {{1}, {2}, {3}, {7}, {16}, {1, 5, 2, 11}, {4096}};

// The reference is the reader's own result on the whole text, so this proves that both ways agree,
// not that the events are right.
void expectSameInPieces(const std::string& name, const std::string& text) {
  SCOPED_TRACE(name);
  const Reading expected = whole(text);
  for (const auto& sizes : kPieceSizes) {
    SCOPED_TRACE("piece size " + std::to_string(sizes.front()) + (sizes.size() > 1 ? " (mixed)" : ""));
    const Reading got = inPieces(text, sizes);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.events, expected.events);
  }
}

TEST(JsonChunkReaderTest, PiecesOfAnySizeReadAsTheWholeText) {
  // Escapes in raw literals reach the reader as a backslash and letters, while \x in ordinary
  // literals gives the byte itself. The row with a NUL passes its length, as the text would
  // otherwise stop before it. The last two rows lie on either side of a depth of 10000.
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"record", R"({"node_id":"n-1","credits":12.5,"level":3,"jobs":[{"id":"a"},null,{}],"ok":true,"x":false})"},
      {"white space everywhere", " \n\t{ \"a\" :\r\n [ 1 , -0 , 2.5e-3 , 1E+9 ] , \"b\" : { } }\n "},
      {"numbers", "[0,-0,12345678901234567890,-9223372036854775808,1.5,1e999,0.000001,123.456e-7]"},
      {"scalars at the top", "12345"},
      {"a string at the top", R"("top")"},
      {"literal at the top", "false"},
      {"escapes", R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20ac", "\ud83d\ude00", "\ud800x", "\udc00", "\ud800\u0041"])"},
      {"surrogate at the end of a string", R"(["\ud83d"])"},
      {"UTF-8", "[\"h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80\"]"},
      {"invalid UTF-8", "[\"a\xff\xc3\x28\xe2\x82\"]"},
      {"long strings", "{\"" + std::string(300, 'k') + "\":\"" + std::string(5000, 'v') + "\"}"},
      {"empty", ""},
      {"white space only", "  \n "},
      {"byte order mark", "\xEF\xBB\xBF{}"},
      {"byte order mark after the value", "{}\xEF\xBB\xBF"},
      {"lone 0xEF after the value", "{}\xEF"},
      {"NUL after the value", std::string("{}\0", 3)},
      {"something after the value", "{} x"},
      {"second value", "[1] [2]"},
      {"cut in a string", R"({"a":"abcdefghijklmnopqrstuvwxyz0123456789 and more)"},
      {"cut in an escape", R"(["abc\)"},
      {"cut in a unicode escape", R"(["\u12)"},
      {"cut in a key", R"({"ke)"},
      {"cut after a key", R"({"key")"},
      {"cut after a colon", R"({"key": )"},
      {"cut in a number", "[1.5e"},
      {"cut after a minus", "[-"},
      {"cut in a literal", "[tru"},
      {"cut in a list", "[1,2"},
      {"cut in an object", R"({"a":1,)"},
      {"bad literal", "[trux]"},
      {"bad number", "[-x]"},
      {"bad fraction", "[1.x]"},
      {"bad exponent", "[1e+]"},
      {"leading zero", "[01]"},
      {"bad escape", R"(["\x"])"},
      {"bad unicode escape", R"(["\u12g4"])"},
      {"control character in a string", "[\"a\tb\"]"},
      {"missing colon", R"({"a" 1})"},
      {"key not a string", "{1:2}"},
      {"missing comma", "[1 2]"},
      {"mismatched close", "[1}"},
      {"comma before close", "[1,]"},
      {"trailing comma in object", R"({"a":1,})"},
      {"nested too deeply", std::string(10001, '[') + std::string(10001, ']')},
      {"deep but within the limit", std::string(10000, '[') + std::string(10000, ']')},
  };
  for (const auto& [name, text] : documents) expectSameInPieces(name, text);
}

TEST(JsonChunkReaderTest, ALongGeneratedListInRandomPieces) {
  std::string text = R"({"credits":-0,"jobs":[)";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) text += ',';
    // Every 97th item is null, starting with the first, which puts 31 nulls among the 3000 items.
    text += i % 97 == 0 ? "null"
                        : R"({"id":"job-)" + std::to_string(i) + R"(","n":)" + std::to_string(i * 1.25) +
                              R"(,"s":"\u00e9\n","ok":true})";
  }
  text += "]}";
  const Reading expected = whole(text);
  // A fault in the generated text would make both readings fail alike, so the text must read
  // cleanly before pieces are compared.
  ASSERT_EQ(expected.error, "");
  // The seed is fixed and the standard defines this generator's output, so each run cuts the text
  // at the same places.
  std::mt19937 random(18);
  for (int round = 0; round < 5; ++round) {
    std::vector<size_t> sizes;
    // Pieces of 1 to 40 bytes; inPieces starts over after the 64th.
    for (int k = 0; k < 64; ++k) sizes.push_back(1 + random() % 40);
    const Reading got = inPieces(text, sizes);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.events, expected.events);
  }
}

TEST(JsonChunkReaderTest, AnErrorStaysAndNothingFollowsIt) {
  Recorder r;
  ChunkReader reader(r);
  EXPECT_TRUE(reader.feed("[1,"));
  auto st = reader.feed("x,2]");
  ASSERT_FALSE(st);
  // The offset counts from the start of the document, not of the piece: "[1," fills offsets 0 to
  // 2, so the x that opens the second piece is at 3.
  EXPECT_EQ(st.error().message, "json: syntax error at offset 3: invalid character 'x' looking for beginning of value");
  // A 3 would be a fitting value after the comma, but a reader that has failed takes nothing more.
  EXPECT_FALSE(reader.feed("3"));
  auto end = reader.finish();
  ASSERT_FALSE(end);
  // finish repeats the first error instead of reporting the list that was left open.
  EXPECT_EQ(end.error().message, st.error().message);
  // The events from before the error stay, and neither the 3 nor an end of the list is added.
  EXPECT_EQ(r.log, "[\nnum 1\n");
}

// A number that arrives a byte at a time is read again only as its bytes double, not per byte.
TEST(JsonChunkReaderTest, ALongNumberInTinyPiecesReadsOnce) {
  // Starting over at each byte would look at about 20 billion digits; starting over at each
  // doubling looks at fewer than 400000. Only the events are checked, so a return to the slow way
  // would show in the running time, not as a failure.
  const std::string text = "[" + std::string(200000, '7') + "]";
  const Reading got = inPieces(text, {1});
  EXPECT_EQ(got.events, whole(text).events);
}

}  // namespace
}  // namespace tideloom::support::json::detail

namespace tideloom::support::json {
namespace {

// Keeps what a streamed list hands over, in the form it is set to ask for.
class Collector final : public ItemSink {
 public:
  explicit Collector(Form form) : form_(form) {}
  // A second list under the same key replaces the first, so everything gathered is dropped here.
  // Without that, the row where the last list wins would end up with the items of both.
  void restart() override {
    values.clear();
    texts.clear();
    count = 0;
  }
  // The answer decides which of the three calls below delivers the item.
  Form next() override { return form_; }
  void counted() override { ++count; }
  void value(Value item) override { values.push_back(std::move(item)); }
  // Makes a copy, so the collected text does not depend on how long the view stays valid.
  void text(std::string_view encoded) override { texts.emplace_back(encoded); }

  std::vector<Value> values;
  std::vector<std::string> texts;
  size_t count = 0;

 private:
  Form form_;
};

// On failure only the error is filled in; credits and items keep their defaults, whichever way the
// text was read.
struct Decoded {
  std::string error;
  double credits = 0;
  std::vector<Value> items;
};

// The reference: the whole text into a list field.
Decoded asListField(std::string_view text) {
  Decoded d;
  const Field fields[] = {field("credits", d.credits), field("jobs", d.items)};
  auto st = decodeRecord(text, fields);
  // Decoding may have stored some fields before it failed, so the result is built anew with the
  // message alone.
  if (!st) d = Decoded{st.error().message, 0, {}};
  return d;
}

// The same text streamed in pieces of `size` bytes.
Decoded streamed(std::string_view text, size_t size, Collector& sink) {
  // Items go to the caller's sink and d.items stays empty, so a caller compares the sink with the
  // reference.
  Decoded d;
  const Field fields[] = {field("credits", d.credits), field("jobs", sink)};
  RecordStream stream(fields);
  // The size must not be 0, or the loop would never end. substr shortens the last piece by itself.
  for (size_t at = 0; at < text.size(); at += size) {
    if (auto st = stream.feed(text.substr(at, size)); !st) return {st.error().message, 0, {}};
  }
  if (auto st = stream.finish(); !st) return {st.error().message, 0, {}};
  return d;
}

TEST(JsonStreamedListTest, ItemsAndErrorsAsTheListFieldHasThem) {
  // Several rows fix which of two faults is reported. In {"jobs":[1,{}] the wrong element 1 comes
  // first, yet the missing brace at the end wins, so a stream cannot settle on the first wrong
  // element it meets. It has to read on, as decoding the whole text does.
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"items",
       R"({"jobs":[{"id":"a","n":1,"m":-0},null,{"z":{"b":[1,{"y":2,"x":3}],"a":"\u00e9<&>"}}],"credits":2.5})"},
      {"repeated keys in an item", R"({"jobs":[{"k":1,"a":0,"k":2,"K":3}]})"},
      {"empty list", R"({"jobs":[]})"},
      {"no list", R"({"credits":1})"},
      {"null list", R"({"jobs":[{}],"jobs":null})"},
      {"the last list wins", R"({"jobs":[{"a":1},{"a":2}],"JOBS":[{"b":3}]})"},
      {"case-variant key", R"({"Jobs":[{"a":1}]})"},
      {"document null", "null"},
      {"not an object", R"([{"jobs":[]}])"},
      {"list is a number", R"({"jobs":5})"},
      {"list is a string", R"({"jobs":"x"})"},
      {"list is an object", R"({"jobs":{"a":[1]}})"},
      {"list is an object with a number out of range", R"({"jobs":{"a":1e999}})"},
      {"list holding a number", R"({"jobs":[{},7,{}]})"},
      {"list holding a string", R"({"jobs":["s"]})"},
      {"list holding a boolean", R"({"jobs":[true]})"},
      {"list holding a list", R"({"jobs":[{},[{},[1]]]})"},
      {"number out of range in an item", R"({"jobs":[{"a":1},{"b":[1e999]}]})"},
      {"out of range beats a wrong element", R"({"jobs":[3,{"b":-1e400}]})"},
      {"an earlier wrong member comes first", R"({"credits":"x","jobs":[1]})"},
      {"a later wrong member comes after", R"({"jobs":[1],"credits":"x"})"},
      {"syntax error beats a wrong element", R"({"jobs":[1,{}])"},
      {"cut short", R"({"jobs":[{"a":1},{"b")"},
      {"credits -0", R"({"credits":-0,"jobs":[{"c":-0}]})"},
  };
  for (const auto& [name, text] : documents) {
    SCOPED_TRACE(name);
    const Decoded expected = asListField(text);
    for (const size_t size : {size_t{1}, size_t{2}, size_t{7}, text.size()}) {
      SCOPED_TRACE("piece size " + std::to_string(size));
      Collector values(ItemSink::Form::Value), texts(ItemSink::Form::Text), counts(ItemSink::Form::Count);
      const Decoded byValue = streamed(text, size, values);
      const Decoded byText = streamed(text, size, texts);
      const Decoded byCount = streamed(text, size, counts);
      EXPECT_EQ(byValue.error, expected.error);
      EXPECT_EQ(byText.error, expected.error);
      EXPECT_EQ(byCount.error, expected.error);
      // Sinks may already hold items from before the fault, so their contents are compared only
      // for documents that read.
      if (!expected.error.empty()) continue;
      // -0 and 0 compare equal, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(byValue.credits), std::signbit(expected.credits));
      EXPECT_EQ(byValue.credits, expected.credits);
      EXPECT_EQ(values.values, expected.items);
      ASSERT_EQ(texts.texts.size(), expected.items.size());
      // The text must be the encoding of the item, not its source: the first item has n before m
      // and comes out with its keys in order.
      for (size_t i = 0; i < texts.texts.size(); ++i) EXPECT_EQ(texts.texts[i], encode(expected.items[i]));
      EXPECT_EQ(counts.count, expected.items.size());
    }
  }
}

// An item whose text already is its encoding passes as it stands; any other is encoded again, and
// either way the text is the item's encoding, in whatever pieces the list arrives.
TEST(JsonStreamedListTest, ItemsPassAsTheyStandOnlyInTheEncodersForm) {
  struct Case {
    std::string name;
    std::string item;
    // True when the scan for encoded form accepts the item, which also requires the encoding to
    // equal it. False promises less: the row with an escaped key is in the encoder's form, and the
    // scan still declines it.
    bool asItStands;
    // Set for numbers with an exponent, which the scan for validity leaves to the reader. It is
    // independent of the flag above: 1e+21 is in the encoder's form, so one scan accepts it and
    // the other does not.
    bool exponent = false;  // the reader's way checks its range
  };
  const std::vector<Case> cases = {
      {"the dev server's shape",
       R"({"created_at":"2026-12-01T00:00:00Z","id":"0b6f4c1e-5d2a-4f3b-9c8d-7e6f5a4b3c2d",)"
       R"("job_type":"TEST_BANDWIDTH","status":"COMPLETED"})",
       true},
      {"empty", "{}", true},
      {"nested", R"({"a":{"b":[1,{"c":null,"d":true}],"e":[],"f":{}},"g":false,"h":[[],"x"]})", true},
      {"keys out of order", R"({"b":1,"a":2})", false},
      {"nested keys out of order", R"({"a":{"y":1,"x":2}})", false},
      {"a repeated key", R"({"a":1,"a":2})", false},
      {"white space after a colon", R"({"a": 1})", false},
      {"white space inside the braces", "{ \"a\":1}", false},
      {"white space in a list", R"({"a":[1, 2]})", false},
      {"a line break before the end", "{\"a\":1\n}", false},
      {"raw UTF-8", "{\"n\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}", true},
      {"an escaped e acute", R"({"n":"caf\u00e9"})", false},
      {"an escaped surrogate pair", R"({"n":"\ud83d\ude00"})", false},
      {"a lone surrogate", R"({"n":"\ud800"})", false},
      {"an escaped slash", R"({"u":"a\/b"})", false},
      {"a raw slash", R"({"u":"a/b"})", true},
      {"short escapes the encoder writes", R"({"c":"\"\\\n\r\t"})", true},
      {"control characters as the encoder writes them", R"({"c":"\u0000\u0008\u000c\u001b\u001f"})", true},
      {"a short escape the encoder does not write", R"({"c":"\b"})", false},
      {"form feed as a short escape", R"({"c":"\f"})", false},
      {"a line feed as a \\u escape", R"({"c":"\u000a"})", false},
      {"upper-case hex digits", R"({"c":"\u001B"})", false},
      {"an escaped letter", R"({"c":"\u0041"})", false},
      {"HTML characters as they stand", R"({"h":"a<b>&"})", false},
      {"HTML characters escaped", R"({"h":"\u003c\u003e\u0026"})", true},
      {"a line separator as it stands", "{\"s\":\"\xe2\x80\xa8\"}", false},
      {"line separators escaped", R"({"s":"\u2028\u2029"})", true},
      {"invalid UTF-8", "{\"s\":\"\xff\"}", false},
      {"a cut UTF-8 sequence", "{\"s\":\"\xe2\x82\"}", false},
      {"an escaped key", R"({"\u003c":1})", false},  // in the encoder's form, but its order is not checked
      {"raw UTF-8 keys in byte order", "{\"z\":1,\"\xc3\xa9\":2}", true},
      {"a key that begins the next one", R"({"a":1,"ab":2})", true},
      {"1.0", R"({"n":1.0})", false},
      {"1e2", R"({"n":1e2})", false, true},
      {"100", R"({"n":100})", true},
      {"-0", R"({"n":-0})", true},
      {"-0.0", R"({"n":-0.0})", false},
      {"0.5 and -37.25", R"({"n":[0.5,-37.25]})", true},
      {"1e+21", R"({"n":1e+21})", true, true},
      {"1e21", R"({"n":1e21})", false, true},
      {"1E+21", R"({"n":1E+21})", false, true},
      {"1.5e-07", R"({"n":1.5e-07})", true, true},
      {"1.5e-7", R"({"n":1.5e-7})", false, true},
      {"0.000001", R"({"n":0.000001})", true},
      {"0.1 written long", R"({"n":0.10000000000000001})", false},
      {"int64 limits", R"({"n":[9223372036854775807,-9223372036854775808]})", true},
      {"beyond int64, within uint64", R"({"n":18446744073709551615})", true},
      {"beyond uint64", R"({"n":18446744073709551616})", false},
      {"a long fraction", R"({"n":123456789012345678901.5})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse(c.item);
    ASSERT_TRUE(parsed.has_value());
    const std::string encoding = encode(*parsed);
    // Checked in one direction only, because an item may equal its encoding and still be declined,
    // at the cost of encoding it again.
    if (c.asItStands) {
      EXPECT_EQ(encoding, c.item);
    }
    // Zero means the scan declines. It cannot be mistaken for an end, since even {} starting at 0
    // ends later.
    EXPECT_EQ(detail::wholeObjectEnd(c.item, 0, detail::Whole::Encoded) != 0, c.asItStands);
    EXPECT_EQ(detail::wholeObjectEnd(c.item, 0, detail::Whole::Valid) != 0, !c.exponent);

    // The item stands twice, so it is met once before a comma and once before the closing bracket.
    const std::string text = R"({"jobs":[)" + c.item + "," + c.item + "]}";
    // Small pieces cut through the items, while the last size delivers the whole list at once. The
    // text handed over must be the same either way.
    for (const size_t size : {size_t{1}, size_t{3}, size_t{64}, text.size()}) {
      SCOPED_TRACE("piece size " + std::to_string(size));
      Collector texts(ItemSink::Form::Text), counts(ItemSink::Form::Count);
      ASSERT_EQ(streamed(text, size, texts).error, "");
      ASSERT_EQ(streamed(text, size, counts).error, "");
      EXPECT_EQ(texts.texts, std::vector<std::string>(2, encoding));
      EXPECT_EQ(counts.count, 2u);
    }
  }
}

// The look over a string takes many bytes at a time: a byte that decides is seen wherever it falls.
TEST(JsonStreamedListTest, WhatDecidesIsSeenAtAnyOffsetInAString) {
  const std::vector<std::string> bytes = {"<",   ">",        "&",       "\x7f",    "\xc3\xa9", "\xe2\x80\xa8",
                                          "\\/", "\\u003c",  "\\\"",    "\\\\",    "\x01",     "\xff",
                                          "\"",  "\\u2028x", "\\u001b", "\\u000A", "\\n",      "\\b"};
  for (const std::string& b : bytes) {
    // The filling always adds up to 40 letters, so only the position of the bytes changes. The 41
    // offsets carry them across the edges of blocks of 8, 16 and 32 bytes.
    for (size_t at = 0; at <= 40; ++at) {
      const std::string item = R"({"k":")" + std::string(at, 'a') + b + std::string(40 - at, 'a') + "\"}";
      SCOPED_TRACE(item);
      const auto parsed = parse(item);
      // The expectation comes from the parser and the encoder, not from a table. A bare quote ends
      // the string early, so parsing fails and both scans must decline.
      const bool asItStands = parsed.has_value() && encode(*parsed) == item;
      EXPECT_EQ(detail::wholeObjectEnd(item, 0, detail::Whole::Encoded) != 0, asItStands);
      EXPECT_EQ(detail::wholeObjectEnd(item, 0, detail::Whole::Valid) != 0, parsed.has_value());
    }
  }
}

// A fault in an item that would otherwise pass whole is reported as the reader reports it.
TEST(JsonStreamedListTest, FaultsInItemsAreFoundAsTheReaderFindsThem) {
  // A good item comes before each bad one, so the fault is met after one item has already passed.
  // The last row writes 400 nines, which is beyond the range of a double without any exponent to
  // give it away.
  const std::vector<std::string> documents = {
      R"({"jobs":[{"a":1},{"a":01}]})",    "{\"jobs\":[{\"a\":1},{\"a\":\"x\x01\"}]}",
      R"({"jobs":[{"a":1},{"a":tru}]})",   R"({"jobs":[{"a":1},{"a":[1,]}]})",
      R"({"jobs":[{"a":1},{"a":1}x]})",    R"({"jobs":[{"a":1},{"a":"\x"}]})",
      R"({"jobs":[{"a":1},{"a":1e999}]})", R"({"jobs":[{"a":1},{"a":)" + std::string(400, '9') + "}]}",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text.substr(0, 60));
    const Decoded expected = asListField(text);
    // Guards against a row that reads without error, which would make the comparison below prove
    // nothing.
    ASSERT_NE(expected.error, "");
    // These two forms can pass an item on without building a Value, so a fault could slip by
    // unnoticed here.
    for (const auto form : {ItemSink::Form::Text, ItemSink::Form::Count}) {
      Collector sink(form);
      // One piece for the whole text lets each item be looked over in full.
      EXPECT_EQ(streamed(text, text.size(), sink).error, expected.error);
    }
  }
}

// The sink decides item by item: the first few built, the rest only counted.
TEST(JsonStreamedListTest, TheSinkChoosesTheFormOfEachItem) {
  // text is not overridden, since this sink never asks for that form.
  class FirstTwo final : public ItemSink {
   public:
    void restart() override {}
    // Asked once per item: the first two answers are Value, the third and fourth Count.
    Form next() override { return ++asked <= 2 ? Form::Value : Form::Count; }
    void counted() override { ++count; }
    void value(Value item) override { kept.push_back(std::move(item)); }
    int asked = 0;
    int count = 0;
    std::vector<Value> kept;
  } sink;
  const Field fields[] = {field("jobs", sink)};
  RecordStream stream(fields);
  ASSERT_TRUE(stream.feed(R"({"jobs":[{"i":1},{"i":2},null,{"i":4}]})"));
  ASSERT_TRUE(stream.finish());
  ASSERT_EQ(sink.kept.size(), 2u);
  EXPECT_EQ(sink.kept[1], Value({{"i", 2}}));
  // The null and {"i":4}: a null in the list counts as an item like the others.
  EXPECT_EQ(sink.count, 2);
}

}  // namespace
}  // namespace tideloom::support::json
