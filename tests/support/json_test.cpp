/*
 * Pins down the JSON layer: decoding a document into bound record fields, parsing text into open
 * maps, reading values out of those maps, and encoding them again. Many tests are tables, with a
 * local Case struct, a loop, and a SCOPED_TRACE that tells which row failed. The record tests
 * start from a fresh Record whose presets show whether a field was written, and mostly go through
 * decodeInto, which binds the fields and passes the options on. Error texts are compared in full
 * in several tests, so rewording a message in the decoder means changing the tables here.
 */
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tideloom::support::json {
namespace {

// A record with one field of every kind.
struct Record {
  // The presets differ from what a decoded zero or empty string would give. A name still reading
  // "preset" or a credits still reading -1 was therefore left alone, while "" or 0 was written by
  // the decoder.
  std::string name = "preset";
  int64_t level = -1;
  double credits = -1;
  bool enabled = false;
  std::optional<double> cpu;
  std::vector<Value> jobs;

  // Binds each key to the member itself, so decoding writes straight into this record. The list
  // must not be used after the record is gone, and a copy of the record needs a list of its own.
  std::vector<Field> fields() {
    return {field("name", name),       field("level", level), field("credits", credits),
            field("enabled", enabled), field("cpu", cpu),     field("jobs", jobs)};
  }
};

// Without options the strict behaviour applies: a value of the wrong type fails the decode, and an
// integer field takes integral literals alone.
Status decodeInto(Record& r, std::string_view text, DecodeOptions options = {}) {
  const auto fields = r.fields();
  return decodeRecord(text, fields, options);
}

// Members are applied one after another as the text gives them, and a key in another case counts
// as much as the exact one. For {"name":"a","NAME":"b"} the result is "b", because the later
// member overwrites the earlier. Null is no value for a string field and leaves it as it was,
// whereas "" is a value and replaces the preset.
TEST(JsonRecordTest, MembersApplyInDocumentOrder) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"exact, other case, exact again", R"({"name":"a","NAME":"b","name":"c"})", "c"},
      {"other case last", R"({"name":"a","NAME":"b"})", "b"},
      {"exact last", R"({"NAME":"b","name":"a"})", "a"},
      {"case-insensitive only", R"({"nAmE":"x"})", "x"},
      {"null after a value", R"({"name":"a","name":null})", "a"},
      {"null alone keeps the preset", R"({"name":null})", "preset"},
      {"empty string replaces", R"({"name":""})", ""},
      {"unknown keys ignored", R"({"nom":"x","names":"y"})", "preset"},
      {"nested objects do not leak", R"({"x":{"name":"inner"},"name":"outer"})", "outer"},
      {"document null", "null", "preset"},
      {"blanks around", " \n\t{\"name\":\"a\"} \r\n", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    const auto status = decodeInto(r, c.text);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(r.name, c.want);
  }
}

// The spelling of the literal decides, not its value: 1e3 and 1.0 are whole numbers but are
// refused for their exponent or fraction. The range ends exactly at the int64 limits, so
// 9223372036854775807 is taken and 9223372036854775808 is an error instead of wrapping round or
// being clamped.
TEST(JsonRecordTest, IntegerFieldsTakeIntegralLiteralsInRange) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;  // nullopt: a decode error
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"12.5", std::nullopt},
      {"1e3", std::nullopt},
      {"1E3", std::nullopt},
      {"1.0", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record r;
    // The row's text is spliced in as the bare member value, which is why the string row carries
    // its own quotes.
    const auto status = decodeInto(r, std::string(R"({"level":)") + c.text + "}");
    if (c.want.has_value()) {
      ASSERT_TRUE(status.has_value()) << status.error().message;
      EXPECT_EQ(r.level, *c.want);
    } else {
      EXPECT_FALSE(status.has_value());
    }
  }
}

// A number read as a double keeps the sign of -0, as the integral literal too; an integer field
// takes that literal as 0 and still refuses -0.0.
TEST(JsonRecordTest, MinusZeroKeepsItsSignWhereReadAsADouble) {
  for (const char* literal : {"-0", "-0.0", "-0e0"}) {
    SCOPED_TRACE(literal);
    Record r;
    const auto fields = r.fields();
    ASSERT_TRUE(decodeRecord(std::string(R"({"credits":)") + literal + R"(,"cpu":)" + literal + "}", fields));
    // Comparing with 0 holds for both zeros, so the sign bit has to be looked at separately.
    EXPECT_TRUE(r.credits == 0 && std::signbit(r.credits));
    ASSERT_TRUE(r.cpu.has_value());
    EXPECT_TRUE(std::signbit(*r.cpu));
    const auto map = parse(std::string(R"({"a":[)") + literal + "]}");
    ASSERT_TRUE(map.has_value());
    // The three spellings come out alike as -0. The integral literal "-0" must therefore not be
    // stored as an integer in the map, since an integer has no negative zero.
    EXPECT_EQ(encode(*map), R"({"a":[-0]})");
    // The fallback of 1 is positive, so a missing number fails the check instead of passing as
    // negative.
    EXPECT_TRUE(std::signbit(numberOf((*map)["a"][0]).value_or(1)));
  }
  Record r;
  EXPECT_TRUE(decodeInto(r, R"({"level":-0})"));
  EXPECT_EQ(r.level, 0);
  EXPECT_FALSE(decodeInto(r, R"({"level":-0.0})"));
}

// Each text is decoded twice, strictly and then leniently. The strict pass must fail; the lenient
// one must drop just the offending member and still apply "level":3, wherever it stands in the
// text. In the last row "LEVEL":2.5 reaches the same field after the 3, and being skipped it must
// leave the 3 in place.
TEST(JsonRecordTest, WrongTypesFailOrAreSkipped) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"number for a string", R"({"name":5,"level":3})"},
      {"string for a number", R"({"credits":"5","level":3})"},
      {"string for a boolean", R"({"enabled":"true","level":3})"},
      {"string for an optional number", R"({"cpu":"1","level":3})"},
      {"object for a list", R"({"jobs":{},"level":3})"},
      {"list holding a number", R"({"jobs":[{},1],"level":3})"},
      {"list holding a string", R"({"jobs":["x"],"level":3})"},
      {"list holding a list", R"({"jobs":[[]],"level":3})"},
      {"fraction for an integer", R"({"level":3,"LEVEL":2.5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record failing;
    EXPECT_FALSE(decodeInto(failing, c.text).has_value());

    Record lenient;
    // One item is put in beforehand so that a list emptied before its elements were checked would
    // show up as size 0.
    lenient.jobs = {Value::object()};
    const auto status = decodeInto(lenient, c.text, {WrongType::Skip, Integers::LiteralOnly});
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(lenient.level, 3) << "the other keys still apply";
    EXPECT_EQ(lenient.name, "preset");
    EXPECT_EQ(lenient.credits, -1);
    EXPECT_FALSE(lenient.enabled);
    EXPECT_FALSE(lenient.cpu.has_value());
    EXPECT_EQ(lenient.jobs.size(), 1u) << "a failing list leaves the field";
  }
}

// The message names the key as it was bound, so "Level" in the text is reported as "level". For a
// list it describes the element that does not fit: in [null,2] that is the 2, because null is
// accepted as an item. A list in place of the whole record is reported without its contents.
TEST(JsonRecordTest, ErrorTextsNameTheFieldAndTheValue) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"({"Level":12.5})", R"(json: cannot decode number 12.5 into integer field "level")"},
      {R"({"name":[1]})", R"(json: cannot decode list holding number 1 into string field "name")"},
      {R"({"jobs":[null,2]})", R"(json: cannot decode list holding number 2 into list-of-objects field "jobs")"},
      // Regression: the literal as written, not its value.
      {R"({"level":1.0})", R"(json: cannot decode number 1.0 into integer field "level")"},
      {R"({"level":1E+2})", R"(json: cannot decode number 1E+2 into integer field "level")"},
      {R"({"name":-0.50})", R"(json: cannot decode number -0.50 into string field "name")"},
      {R"({"enabled":{}})", R"(json: cannot decode object into boolean field "enabled")"},
      {"[]", "json: cannot decode list into an object"},
      {"[1]", "json: cannot decode list into an object"},
      {"12.50", "json: cannot decode number 12.50 into an object"},
      {"\"x\"", "json: cannot decode string into an object"},
      {"", "json: empty document"},
      {" \n ", "json: empty document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record r;
    const auto status = decodeInto(r, c.text);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, c.want);
  }
}

// The rows mix well-formed values that are no object with texts that are not valid JSON.
// WrongType::Skip forgives single members, not the document, so both modes must fail here. A
// document of plain null is different and is accepted, as MembersApplyInDocumentOrder shows.
TEST(JsonRecordTest, DocumentsThatAreNotARecord) {
  const char* texts[] = {"[]",
                         "[{\"name\":\"a\"}]",
                         "5",
                         "\"x\"",
                         "true",
                         "",
                         "not json",
                         "{\"name\":\"a\"",
                         "{\"name\":\"a\"} {}",
                         "{\"name\":\"a\",}",
                         "{'name':'a'}",
                         "{\"name\":\"a\"} // c"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    for (const auto wrongType : {WrongType::Fail, WrongType::Skip}) {
      Record r;
      const auto status = decodeInto(r, text, {wrongType, Integers::LiteralOnly});
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message.find('\n'), std::string::npos) << "one line";
      // In a text such as {"name":"a"} {} the name has been read long before the error turns up.
      // Fields may therefore be written only once the text as a whole has proved valid.
      EXPECT_EQ(r.name, "preset") << "an undecodable document changes nothing";
    }
  }
}

TEST(JsonRecordTest, EveryKindOfField) {
  Record r;
  const auto status = decodeInto(r, R"({"name":"n","level":-7,"credits":50,"enabled":true,"cpu":0,
                                        "jobs":[{"id":"1","n":2.5},null,{}]})");
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.level, -7);
  EXPECT_EQ(r.credits, 50.0);
  EXPECT_TRUE(r.enabled);
  // Zero is a set value for an optional field and must stay distinct from an absent one, hence the
  // check before the value is read.
  ASSERT_TRUE(r.cpu.has_value());
  EXPECT_EQ(*r.cpu, 0.0);
  // The null in the middle counts as an item, so positions in the list match those in the
  // document.
  ASSERT_EQ(r.jobs.size(), 3u);
  EXPECT_EQ(getString(r.jobs[0], "id"), "1");
  EXPECT_EQ(getNumber(r.jobs[0], "n"), 2.5);
  EXPECT_TRUE(r.jobs[1].is_object()) << "a null element is an item without keys";
  EXPECT_TRUE(r.jobs[1].empty());
}

// Regression: a null after a list or an optional value left the earlier value in place.
TEST(JsonRecordTest, NullEmptiesListsAndOptionalFieldsAndLeavesTheOthers) {
  // Null is not a wrong type for these fields, so both modes must give the same result.
  for (const auto wrongType : {WrongType::Fail, WrongType::Skip}) {
    Record r;
    // Each field first gets a value and then a null, which separates clearing from merely never
    // having been set. "JOBS" also shows that a null finds its field in another case.
    const auto status = decodeInto(r, R"({"jobs":[{"id":"1"}],"name":"n","level":4,"credits":2,"enabled":true,
                                          "cpu":1,"JOBS":null,"cpu":null,"name":null,"level":null,
                                          "credits":null,"enabled":null})",
                                   {wrongType, Integers::LiteralOnly});
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_TRUE(r.jobs.empty());
    EXPECT_FALSE(r.cpu.has_value());
    EXPECT_EQ(r.name, "n");
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(r.credits, 2.0);
    EXPECT_TRUE(r.enabled);
  }
}

// Regression: a number beyond the double range failed the whole document, also where it filled
// no field, and its error read as a syntax error.
TEST(JsonRecordTest, NumbersOutOfRangeCountOnlyWhereTheyFillAField) {
  struct Case {
    const char* name;
    const char* text;
    const char* failing;  // the error with WrongType::Fail, "" for none
  };
  // A number is judged where it is used. 1e400 under an unknown key is passed over, but in credits
  // or inside a jobs item it is an error that quotes the literal. Too small is no error: 1e-400
  // becomes 0.
  const Case cases[] = {
      {"unknown member", R"({"future":1e400,"name":"x"})", ""},
      {"deep in an unknown member", R"({"future":{"a":[-1e999]},"name":"x"})", ""},
      {"underflow reads as zero", R"({"credits":1e-400,"name":"x"})", ""},
      {"in a number field", R"({"credits":1e400,"name":"x"})", "json: number 1e400 is out of range"},
      {"in a list", R"({"jobs":[{"n":-2E+308}],"name":"x"})", "json: number -2E+308 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record failing;
    const auto status = decodeInto(failing, c.text);
    if (*c.failing == '\0') {
      ASSERT_TRUE(status.has_value()) << status.error().message;
      EXPECT_EQ(failing.name, "x");
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message, c.failing);
    }
    // In lenient mode a number out of range is treated like a wrong type: its member is dropped
    // and the name after it still applies. For the list row this means that jobs stays empty, with
    // no half-read item.
    Record lenient;
    const auto skipped = decodeInto(lenient, c.text, {WrongType::Skip, Integers::LiteralOnly});
    ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
    EXPECT_EQ(lenient.name, "x");
    EXPECT_TRUE(lenient.jobs.empty());
  }
  Record r;
  // Credits starts at -1, so reading 0 here proves that the underflowing number was stored and not
  // skipped.
  ASSERT_TRUE(decodeInto(r, R"({"credits":1e-400})").has_value());
  EXPECT_EQ(r.credits, 0.0);
  EXPECT_FALSE(parse("[1,2,1e400]").has_value()) << "open maps keep every number";
  EXPECT_EQ(parse("[1e400]").error().message, "json: number 1e400 is out of range");
  // These lines walk along the edges of the double range: below the smallest subnormal a number
  // reads as zero, 4.9e-324 and 1.7976931348623157e308 are the outermost finite values, and
  // 1.7976931348623159e308 already rounds past the largest.
  EXPECT_EQ(numberOf(*parse("-1e-400")), 0.0);
  EXPECT_EQ(numberOf(*parse("4.9e-324")), 4.9e-324);
  EXPECT_EQ(numberOf(*parse("1.7976931348623157e308")), 1.7976931348623157e308);
  EXPECT_FALSE(parse("1.7976931348623159e308").has_value());
  // With a zero mantissa the value is 0 whatever the exponent, even one too long for an integer
  // type, so a huge exponent alone must not count as out of range.
  EXPECT_EQ(numberOf(*parse("0.000e99999999999999999999")), 0.0);
}

// Broken text is repaired, not refused. Each undecodable byte yields its own replacement
// character: E2 82 followed by z gives two and then the z, and the three bytes of an encoded
// surrogate give three. A lone surrogate escape gives one for the whole escape.
TEST(JsonRecordTest, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The UTF-8 bytes of U+FFFD.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"one bad byte",
       "\"a\xFF"
       "b\"",
       "a" + fffd + "b"},
      {"truncated sequence, one per byte", "\"\xE2\x82z\"", fffd + fffd + "z"},
      {"overlong form", "\"\xC0\xAF\"", fffd + fffd},
      {"encoded surrogate", "\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
      {"at the very end", "\"x\xF0\"", "x" + fffd},
      {"valid text untouched", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone high surrogate escape", R"("a\ud800b")", "a" + fffd + "b"},
      {"lone low surrogate escape", R"("\uDC00")", fffd},
      {"high surrogate then a letter escape", R"("\ud83d\u0041")", fffd + "A"},
      {"surrogate pair escape", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"escaped backslash before u", R"("\\ud800")", "\\ud800"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    const auto status = decodeInto(r, "{\"name\":" + c.text + "}");
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(r.name, c.want);
  }
  // Keys go through the same repair as values, so a lookup has to use the repaired key.
  const auto inKey = parse("{\"k\xFF\":1}");
  ASSERT_TRUE(inKey.has_value());
  EXPECT_TRUE(inKey->contains("k" + fffd));
}

// Decodes in two steps, first into an open map and then from the map into fields. With
// Integers::WholeDouble a number counts by its value, so 2e3 gives 2000, where the literal rule
// would refuse it. The map does not decide by document order either: an exact key wins over one in
// another case, so download_bytes 5 beats Download_bytes 6 though the latter comes second.
TEST(JsonRecordTest, DecodingAnOpenMap) {
  struct Payload {
    int64_t downloadBytes = 0;
    int64_t uploadBytes = 0;
    std::string url;
  };
  struct Case {
    const char* name;
    const char* map;
    int64_t download;
    int64_t upload;
    const char* url;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even neighbour
  // 9007199254740992. The lowest int64 is a power of two and passes through a double unchanged,
  // while 9223372036854775808 is one above the highest and reads as 0.
  const Case cases[] = {
      {"whole doubles", R"({"download_bytes":1.0,"upload_bytes":2e3,"download_url":"u"})", 1, 2000, "u"},
      {"fractions read as 0", R"({"download_bytes":1.5,"upload_bytes":-0.5})", 0, 0, ""},
      {"beyond int64 reads as 0", R"({"download_bytes":9223372036854775808,"upload_bytes":1e19})", 0, 0, ""},
      {"lowest int64", R"({"download_bytes":-9223372036854775808})", std::numeric_limits<int64_t>::min(), 0, ""},
      {"above 2^53 rounds like a double", R"({"download_bytes":9007199254740993})", 9007199254740992, 0, ""},
      {"wrong types leave fields", R"({"download_bytes":"1","upload_bytes":7,"download_url":3})", 0, 7, ""},
      {"case-insensitive keys", R"({"Download_Bytes":5,"UPLOAD_BYTES":6,"Download_URL":"v"})", 5, 6, "v"},
      {"exact key beats another case", R"({"download_bytes":5,"Download_bytes":6})", 5, 0, ""},
      {"null", "null", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto map = parse(c.map);
    ASSERT_TRUE(map.has_value()) << map.error().message;
    Payload p;
    const Field fields[] = {field("download_bytes", p.downloadBytes), field("upload_bytes", p.uploadBytes),
                            field("download_url", p.url)};
    const auto status = decodeRecord(*map, fields, {WrongType::Skip, Integers::WholeDouble});
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(p.downloadBytes, c.download);
    EXPECT_EQ(p.uploadBytes, c.upload);
    EXPECT_EQ(p.url, c.url);
  }
  int64_t n = 0;
  const Field fields[] = {field("n", n)};
  // A top-level value that is not an object remains an error even with WrongType::Skip.
  EXPECT_FALSE(decodeRecord(Value::array(), fields, {WrongType::Skip, Integers::WholeDouble}).has_value());
  EXPECT_FALSE(decodeRecord(Value("x"), fields).has_value());
}

TEST(JsonParseTest, OpenMapsKeepEverything) {
  const auto v = parse(R"({"a":{"x":1,"x":2},"b":[1,"s",null,true,{"c":1.5}],"n":12345678901234567890})");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ((*v)["a"]["x"], 2) << "a repeated key: the last one wins";
  EXPECT_EQ((*v)["b"].size(), 5u);
  // The literal on the right is rounded to a double too, so this compares two equally rounded
  // values; the digits themselves are checked by the encoding below.
  EXPECT_EQ(numberOf((*v)["n"]), 12345678901234567890.0);
  // 12345678901234567890 exceeds int64 but fits uint64. It comes back digit for digit, which a
  // detour through a double would not allow.
  EXPECT_EQ(encode(*v), R"({"a":{"x":2},"b":[1,"s",null,true,{"c":1.5}],"n":12345678901234567890})");
}

// Regression: a NUL ended the document, so "{...}\0junk" passed; a byte order mark was skipped.
TEST(JsonParseTest, TheWholeTextIsOneValue) {
  struct Case {
    const char* name;
    // A std::string built with an explicit length, since a plain C string would end at the NUL
    // that several rows are about.
    std::string text;
    const char* error;
  };
  // Offsets count bytes from 0 and point at the byte that cannot continue the text. In [01] the 0
  // is already a complete number, so the complaint is about the 1 at offset 2. When the input ends
  // too early the offset equals its length, as with 1e+ and offset 3. An unterminated string is
  // reported at its opening quote instead.
  const Case cases[] = {
      {"NUL after the document", std::string("{\"name\":\"x\"}\0junk", 17),
       "json: syntax error at offset 12: invalid character NUL after top-level value"},
      {"NUL after white space", std::string("{} \0", 4),
       "json: syntax error at offset 3: invalid character NUL after top-level value"},
      {"NUL inside", std::string("{\"name\":\0}", 10),
       "json: syntax error at offset 8: invalid character NUL looking for beginning of value"},
      {"NUL in a string", std::string("\"a\0\"", 4),
       "json: syntax error at offset 2: invalid character NUL in string literal"},
      {"byte order mark", "\xEF\xBB\xBF{}",
       "json: syntax error at offset 0: invalid character U+FEFF (byte order mark) looking for beginning of value"},
      {"byte order mark after blanks", " \xEF\xBB\xBF{}",
       "json: syntax error at offset 1: invalid character U+FEFF (byte order mark) looking for beginning of value"},
      {"second value", "{} {}", "json: syntax error at offset 3: invalid character '{' after top-level value"},
      {"comment", "1 // c", "json: syntax error at offset 2: invalid character '/' after top-level value"},
      {"leading zero", "[01]", "json: syntax error at offset 2: invalid character '1' after array element"},
      {"trailing comma", "{\"a\":1,}",
       "json: syntax error at offset 7: invalid character '}' looking for beginning of object key string"},
      {"single quotes", "{'a':1}",
       "json: syntax error at offset 1: invalid character ''' looking for beginning of object key string"},
      {"missing colon", "{\"a\" 1}", "json: syntax error at offset 5: invalid character '1' after object key"},
      {"missing comma", "[1 2]", "json: syntax error at offset 3: invalid character '2' after array element"},
      {"bad literal", "[tru]", "json: syntax error at offset 4: invalid character ']' in literal true"},
      {"bare minus", "-", "json: syntax error at offset 1: unexpected end of input"},
      {"no fraction digits", "1.e5",
       "json: syntax error at offset 2: invalid character 'e' after decimal point in numeric literal"},
      {"no exponent digits", "1e+", "json: syntax error at offset 3: unexpected end of input"},
      {"plus sign", "+1", "json: syntax error at offset 0: invalid character '+' looking for beginning of value"},
      {"bad escape", R"("\x")", "json: syntax error at offset 2: invalid character 'x' in string escape code"},
      {"bad unicode escape", R"("\u12G4")",
       "json: syntax error at offset 5: invalid character 'G' in \\u hexadecimal character escape"},
      {"raw newline in a string", "\"a\nb\"",
       "json: syntax error at offset 2: invalid character byte 0x0A in string literal"},
      {"open object", "{\"a\":1", "json: syntax error at offset 6: unexpected end of input"},
      {"unterminated string", "[\"abc", "json: syntax error at offset 1: string \"abc is not terminated"},
      {"non-ASCII byte", "\xC3\xA9",
       "json: syntax error at offset 0: invalid character byte 0xC3 looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = parse(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, c.error);
    // Decoding into a record must report the same text as parse, and lenient options must not
    // excuse a syntax error. The first row holds a complete object before the stray NUL, and still
    // its name must not be applied.
    Record r;
    const auto status = decodeInto(r, c.text, {WrongType::Skip, Integers::LiteralOnly});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, c.error);
    EXPECT_EQ(r.name, "preset");
  }
}

// Regression: errors quoted the whole offending token; a 60 MiB unterminated string put 63 MB
// on standard error.
TEST(JsonParseTest, ErrorsQuoteAShortExcerpt) {
  const std::string longText(1 << 20, 'a');
  // Two unterminated strings, the second with a two-byte character at the front, and two numbers
  // of over a million digits that are out of range. Both kinds of message quote their input and so
  // both need the limit.
  const std::string cases[] = {
      "{\"name\":\"" + longText,
      "{\"name\":\"\xC3\xA9" + longText,
      "{\"jobs\":[" + std::string(1 << 20, '9') + "e999999]}",
      "{\"credits\":" + std::string(1 << 20, '9') + "e999999}",
  };
  for (const auto& text : cases) {
    // Shortened for the same reason as the messages: the trace would otherwise print a megabyte.
    SCOPED_TRACE(text.substr(0, 16));
    Record r;
    const auto status = decodeInto(r, text);
    ASSERT_FALSE(status.has_value());
    // The bound covers the fixed wording plus the excerpt, and the ellipsis checked next shows
    // that something was cut off.
    EXPECT_LT(status.error().message.size(), 120u) << status.error().message;
    EXPECT_NE(status.error().message.find("…"), std::string::npos) << status.error().message;
  }
  // The excerpt is the opening quote and 31 characters of the string, 32 bytes together, followed
  // by the ellipsis.
  EXPECT_EQ(parse("\"" + longText).error().message,
            "json: syntax error at offset 0: string \"" + std::string(31, 'a') + "… is not terminated");
}

// A depth of 9999 must pass and one of 10001 must fail with its own message, not as a syntax
// error.
TEST(JsonParseTest, NestingLimit) {
  const std::string ok = std::string(9999, '[') + std::string(9999, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  const auto tooDeep = parse(deep);
  ASSERT_FALSE(tooDeep.has_value());
  EXPECT_EQ(tooDeep.error().message, "json: document nested too deeply");
  // Here a second brace stands where a key belongs, so the text is also malformed. Any error will
  // do; what counts is that a million open braces end in one.
  const std::string unbalanced(1000000, '{');
  EXPECT_FALSE(parse(unbalanced).has_value());
}

// The readers fall back to "" and 0, and they do not convert: the number 5 is no string and the
// string "5" is no number. A caller that has to tell a null from a missing key must use find,
// which returns a pointer for the null and nullptr for the missing key.
TEST(JsonMapTest, ReadersTreatMissingNullAndWrongTypeAlike) {
  const auto m = parse(R"({"s":"x","n":2.5,"i":3,"z":null,"ns":5,"sn":"5","o":{}})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(getString(*m, "s"), "x");
  EXPECT_EQ(getNumber(*m, "n"), 2.5);
  EXPECT_EQ(getNumber(*m, "i"), 3.0);
  for (const char* key : {"missing", "z", "ns", "o"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(getString(*m, key), "");
  }
  for (const char* key : {"missing", "z", "sn", "o"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(getNumber(*m, key), 0.0);
  }
  EXPECT_EQ(getString(*m, "S"), "") << "open maps match keys exactly";
  EXPECT_NE(find(*m, "z"), nullptr);
  EXPECT_EQ(find(*m, "missing"), nullptr);
  // Values that are no map at all behave like an empty one, so callers can read from them without
  // checking the kind first.
  for (const Value& notAMap : {Value(nullptr), Value::array({1}), Value("s"), Value(1)}) {
    EXPECT_EQ(find(notAMap, "s"), nullptr);
    EXPECT_EQ(getString(notAMap, "s"), "");
    EXPECT_EQ(getNumber(notAMap, "s"), 0.0);
  }
}

// The int64 range is lopsided as doubles. -2^63 is exact and allowed, but the highest int64 is not
// representable and rounds up to 2^63, which must be refused. 9223372036854774784, or 2^63 - 1024,
// is the largest double that still fits.
TEST(JsonMapTest, WholeInt64) {
  struct Case {
    double d;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.0, 1},
      {-3.0, -3},
      {1.5, std::nullopt},
      {9223372036854775808.0, std::nullopt},
      {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
      {9223372036854774784.0, 9223372036854774784},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {1e-300, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(wholeInt64(c.d), c.want);
  }
}

TEST(JsonEncodeTest, Numbers) {
  struct Case {
    Value v;
    const char* want;
  };
  // Whole doubles are written without a fraction. Plain digits are used at 1e-6 and 1e20, an
  // exponent of at least two digits at 9.99e-7 and 1e21. Negative zero keeps its sign. The last
  // three rows hold integers, whose digits must be exact to the ends of their types.
  const Case cases[] = {
      {37.5, "37.5"},
      {50.0, "50"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {1.5e-7, "1.5e-07"},
      {1e20, "100000000000000000000"},
      {123456789e12, "123456789000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {1e15 + 0.5, "1000000000000000.5"},
      {123.456, "123.456"},
      {-1.2345e-5, "-0.000012345"},
      {9.99e-7, "9.99e-07"},
      {1e-6, "0.000001"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {-2.5, "-2.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {int64_t{-42}, "-42"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(encode(c.v), c.want);
  }
}

TEST(JsonEncodeTest, DoublesReadBackExactly) {
  // The fixed seed makes each run test the same numbers, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns spread over the whole exponent range, including very large and very
    // small values that a uniform draw from an interval would hardly hit.
    const uint64_t bits = random();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    // Patterns with all exponent bits set are infinities or NaNs, about one in 2048, and have no
    // JSON form.
    if (!std::isfinite(d)) continue;
    const std::string text = encode(Value(d));
    const auto back = parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Exact equality is meant: the text must carry enough digits to give back the very same
    // double.
    ASSERT_EQ(numberOf(*back), d) << text;
  }
}

TEST(JsonEncodeTest, NonFiniteNumbersCannotBeEncoded) {
  for (const double d : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(d);
    // The bad number sits in a nested list after valid members, so the failure has to travel up
    // and discard what was already encoded.
    const Value v = {{"ok", 1}, {"bad", {1, d}}};
    EXPECT_FALSE(encodeChecked(v).has_value());
    // An empty string is not a JSON document, so it can stand for failure. encodeChecked is the
    // call for code that wants the failure reported as an error.
    EXPECT_EQ(encode(v), "");
    EXPECT_EQ(encodeIndented({{"x", d}}), "");
  }
}

TEST(JsonEncodeTest, MembersInByteOrderWithoutWhiteSpace) {
  // The keys go in unsorted on purpose of the check: the output must follow byte values, with B
  // (0x42) before the lower-case letters and é (0xC3) after them.
  Value v = Value::object();
  v["ram_percent"] = 12.5;
  v["cpu_percent"] = 3.0;
  v["net_tx_bytes"] = int64_t{2};
  v["net_rx_bytes"] = int64_t{1};
  v["B"] = true;
  v["\xC3\xA9"] = nullptr;
  v["list"] = Value::array({1, "two", Value::object()});
  EXPECT_EQ(encode(v), R"({"B":true,"cpu_percent":3,"list":[1,"two",{}],"net_rx_bytes":1,"net_tx_bytes":2,)"
                       R"("ram_percent":12.5,"é":null})");
  EXPECT_EQ(encode(Value::object()), "{}");
  EXPECT_EQ(encode(Value::array()), "[]");
}

TEST(JsonEncodeTest, StringEscaping) {
  struct Case {
    const char* name;
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"html", "<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"backslash", "a\\b", R"("a\\b")"},
      // Regression: backspace and form feed went out as \b and \f.
      {"controls with short escapes", "\n\r\t", R"("\n\r\t")"},
      {"backspace and form feed", "\b\f", R"("\u0008\u000c")"},
      {"other controls", std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"DEL and non-ASCII stay", "\x7f\xC3\xA9\xE2\x82\xAC", "\"\x7f\xC3\xA9\xE2\x82\xAC\""},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"invalid UTF-8", "a\xFF\xE2\x82", R"("a\ufffd\ufffd\ufffd")"},
      {"empty", "", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // quote and encode must agree on strings, so both are held to the same text.
    EXPECT_EQ(quote(c.in), c.want);
    EXPECT_EQ(encode(Value(c.in)), c.want);
  }
  // Keys are escaped by the same rules as values.
  EXPECT_EQ(encode(Value::object({{"<&>", 1}})), R"({"\u003c\u0026\u003e":1})");
}

TEST(JsonEncodeTest, ConfigFileLayout) {
  // The top-level members keep the order in which they are passed, unlike those of a Value, so
  // server_url stays first. Strings are escaped as in the compact form, and the text ends at the
  // closing brace without a newline.
  const std::string text = encodeIndented({{"server_url", "https://x.example/<a>"},
                                           {"node_token", "t&k"},
                                           {"node_name", "box"},
                                           {"enabled", true},
                                           {"heartbeat_interval", "30s"}});
  EXPECT_EQ(text,
            "{\n"
            "  \"server_url\": \"https://x.example/\\u003ca\\u003e\",\n"
            "  \"node_token\": \"t\\u0026k\",\n"
            "  \"node_name\": \"box\",\n"
            "  \"enabled\": true,\n"
            "  \"heartbeat_interval\": \"30s\"\n"
            "}");
  // Below the top level the objects are Values again and come out in byte order, x before y. Each
  // level indents by two more spaces, and an empty list stays on one line as [].
  EXPECT_EQ(encodeIndented({{"a", Value::object({{"y", 1}, {"x", Value::array({2})}})}, {"b", Value::array()}}),
            "{\n  \"a\": {\n    \"x\": [\n      2\n    ],\n    \"y\": 1\n  },\n  \"b\": []\n}");
}

}  // namespace
}  // namespace tideloom::support::json
