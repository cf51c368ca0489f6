/*
 * Checks the helpers that turn job data into display text and typed fields: byte counts to units,
 * ids to their short form, JSON values to doubles, and a payload to its four fields. Each test
 * loops over a table of inputs and wanted results, with SCOPED_TRACE naming the row at fault. The
 * checks are EXPECT, so one bad row does not hide those after it. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "agent/job.hpp"

namespace tideloom::agent {
namespace {

using client::Json;
// 2^63 - 1 divided by 2^60 falls just short of 8, so two decimals round it up to "8.00 EiB".
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Has no positive counterpart in int64_t, so code that negates its input first would overflow
// here.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The unit is picked before rounding: 1048575 is still below 1 MiB, so it shows as "1024.00 KiB"
// and not "1.00 MiB". Negative counts stay in plain bytes, whatever their size.
TEST(HumanBytesUpToEibTest, StepsOf1024UpToExbibytes) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {1048575, "1024.00 KiB"},
      {1048576, "1.00 MiB"},
      {16777216, "16.00 MiB"},
      {1073741823, "1024.00 MiB"},
      {1073741824, "1.00 GiB"},
      {1099511627776, "1.00 TiB"},
      {int64_t{1} << 50, "1.00 PiB"},
      {int64_t{1} << 60, "1.00 EiB"},
      {kMax, "8.00 EiB"},
      {-1, "-1 B"},
      {kMin, "-9223372036854775808 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(humanBytesUpToEib(c.n), c.want);
  }
}

// The cut may fall inside a UTF-8 character: "abcdefgé" has nine bytes, and keeping eight leaves a
// lone 0xC3, which is not valid UTF-8 by itself.
TEST(ShortJobIdTest, FirstEightBytes) {
  struct Case {
    const char* name;
    std::string id;
    std::string want;
  } cases[] = {
      {"empty", "", ""},
      {"five bytes whole", "ab-12", "ab-12"},
      {"eight bytes whole", "abcdefgh", "abcdefgh"},
      {"uuid cut", "123e4567-e89b-12d3-a456-426614174000", "123e4567"},
      // Cut by bytes: the third "é" is split in half.
      {"bytes not characters", "ééééé", std::string("éééé").substr(0, 8)},
      {"seven then a two-byte letter", "abcdefgé", std::string("abcdefg\xc3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortJobId(c.id), c.want);
  }
}

// The flag tells a real number from a value that is none, since the latter also gives 0. Strings
// are not parsed, even when they hold digits.
TEST(ToFloatTest, OnlyNumbersCount) {
  struct Case {
    const char* name;
    Json value;
    double want;
    bool ok;
  } cases[] = {
      {"double", Json(0.25), 0.25, true},
      {"integer", Json(int64_t{1048576}), 1048576, true},
      {"unsigned beyond int64", Json(uint64_t{18446744073709551615u}), 18446744073709551615.0, true},
      {"negative", Json(-3.5), -3.5, true},
      {"digits in a string", Json("0.25"), 0, false},
      {"null", Json(), 0, false},
      {"true", Json(true), 0, false},
      {"object", Json::object(), 0, false},
      {"array", Json::array({1}), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [value, ok] = toFloat(c.value);
    // Exact comparison works here: 0.25, -3.5 and 1048576 have exact doubles, and 2^64 - 1 rounds
    // to the same double on both sides.
    EXPECT_EQ(value, c.want);
    EXPECT_EQ(ok, c.ok);
  }
}

// A field that cannot be used stays 0 or empty without spoiling the others. Whole numbers count in
// whatever form they are written, so 300.0 and 3e2 both give 300, while 1.5 gives 0 rather than 1.
TEST(DecodePayloadTest, EachKeyOnItsOwn) {
  struct Case {
    const char* name;
    const char* payload;  // JSON text
    BandwidthPayload want;
  } cases[] = {
      {"all four",
       R"({"download_bytes":10485760,"upload_bytes":300,"download_url":"http://a/d","upload_url":"http://a/u"})",
       {10485760, 300, "http://a/d", "http://a/u"}},
      {"no keys", "{}", {}},
      {"null payload", "null", {}},
      {"string holding JSON", R"("{\"upload_bytes\":5}")", {}},
      {"array", "[1,2]", {}},
      {"number", "5", {}},
      {"keys in other case", R"({"UPLOAD_BYTES":7,"Download_URL":"x"})", {0, 7, "x", ""}},
      {"exact key wins over case variant", R"({"Upload_Bytes":7,"upload_bytes":8})", {0, 8, "", ""}},
      {"whole number with zero fraction", R"({"upload_bytes":300.0})", {0, 300, "", ""}},
      {"exponent form", R"({"upload_bytes":3e2})", {0, 300, "", ""}},
      {"fraction gives zero", R"({"upload_bytes":1.5,"download_url":"d"})", {0, 0, "d", ""}},
      {"digits in a string give zero", R"({"upload_bytes":"300","download_url":"d"})", {0, 0, "d", ""}},
      {"beyond int64 gives zero", R"({"upload_bytes":1e19})", {}},
      {"2^63 as an integer literal gives zero", R"({"upload_bytes":9223372036854775808})", {}},
      {"negative count kept", R"({"upload_bytes":-5})", {0, -5, "", ""}},
      {"wrong types skipped, others read",
       R"({"download_bytes":true,"upload_bytes":4,"download_url":5,"upload_url":"u"})",
       {0, 4, "", "u"}},
      {"nulls leave fields", R"({"download_bytes":null,"upload_url":null,"upload_bytes":2})", {0, 2, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BandwidthPayload got = decodePayload(Json::parse(c.payload));
    EXPECT_EQ(got.downloadBytes, c.want.downloadBytes);
    EXPECT_EQ(got.uploadBytes, c.want.uploadBytes);
    EXPECT_EQ(got.downloadUrl, c.want.downloadUrl);
    EXPECT_EQ(got.uploadUrl, c.want.uploadUrl);
  }
}

}  // namespace
}  // namespace tideloom::agent
