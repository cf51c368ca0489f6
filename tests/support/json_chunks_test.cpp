// The reader fed in pieces must see exactly what it sees in the whole text: the same events in
// the same order, and the same error at the same offset.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/json_reader.hpp"

namespace tideloom::support::json::detail {
namespace {

// Writes every event as a line, so that two readings compare as two strings.
class Recorder final : public Events {
 public:
  std::string log;
  void null() override { log += "null\n"; }
  void boolean(bool b) override { log += b ? "true\n" : "false\n"; }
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

Reading whole(std::string_view text) {
  Recorder r;
  auto st = read(text, r);
  return {r.log, st ? "" : st.error().message};
}

Reading inPieces(std::string_view text, const std::vector<size_t>& sizes) {
  Recorder r;
  ChunkReader reader(r);
  size_t at = 0;
  for (size_t k = 0; at < text.size(); ++k) {
    const size_t n = std::min(sizes[k % sizes.size()], text.size() - at);
    if (auto st = reader.feed(text.substr(at, n)); !st) return {r.log, st.error().message};
    at += n;
  }
  auto st = reader.finish();
  return {r.log, st ? "" : st.error().message};
}

const std::vector<std::vector<size_t>> kPieceSizes = {{1}, {2}, {3}, {7}, {16}, {1, 5, 2, 11}, {4096}};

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
    text += i % 97 == 0 ? "null"
                        : R"({"id":"job-)" + std::to_string(i) + R"(","n":)" + std::to_string(i * 1.25) +
                              R"(,"s":"\u00e9\n","ok":true})";
  }
  text += "]}";
  const Reading expected = whole(text);
  ASSERT_EQ(expected.error, "");
  std::mt19937 random(18);
  for (int round = 0; round < 5; ++round) {
    std::vector<size_t> sizes;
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
  EXPECT_EQ(st.error().message, "json: syntax error at offset 3: invalid character 'x' looking for beginning of value");
  EXPECT_FALSE(reader.feed("3"));
  auto end = reader.finish();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, st.error().message);
  EXPECT_EQ(r.log, "[\nnum 1\n");
}

// A number that arrives a byte at a time is read again only as its bytes double, not per byte.
TEST(JsonChunkReaderTest, ALongNumberInTinyPiecesReadsOnce) {
  const std::string text = "[" + std::string(200000, '7') + "]";
  const Reading got = inPieces(text, {1});
  EXPECT_EQ(got.events, whole(text).events);
}

}  // namespace
}  // namespace tideloom::support::json::detail
