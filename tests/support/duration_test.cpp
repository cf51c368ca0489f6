/*
 * Checks the parsing of duration text into a signed 64-bit count of nanoseconds, and the writing
 * of such a count as hours, minutes and seconds. Both tests walk a table, and a scoped trace
 * carries the row's text into a failure message. Expected values are built from the unit
 * constants, so a row reads as the sum of its parts.
 */
#include "support/duration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

namespace tideloom::support {
namespace {

using std::chrono::nanoseconds;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
// The longest duration, 9223372036854775807 ns, is 2562047h47m16.854775807s; one nanosecond more
// has to be refused rather than wrap.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(DurationTest, Parse) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;  // nanoseconds; nullopt: no duration
  };
  // Digits below a nanosecond are cut, not rounded: 1.0000000019s gives 1000000001. The negative
  // side reaches one nanosecond further than the positive. A number needs a unit unless it is a
  // lone 0, so "00" fails while "00s" is zero.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"30s", 30 * kSecond},
      {"45s", 45 * kSecond},
      {"1m30s", 90 * kSecond},
      {"2m", 2 * kMinute},
      {"1.5h", 90 * kMinute},
      {"-1.5h", -90 * kMinute},
      {"+10s", 10 * kSecond},
      {".5s", kSecond / 2},
      {"1.s", kSecond},
      {"1h2m3s4ms5us6ns", kHour + 2 * kMinute + 3 * kSecond + 4'000'000 + 5'000 + 6},
      {"3s3s", 6 * kSecond},
      {"5\xC2\xB5s", 5'000},
      {"5\xCE\xBCs", 5'000},
      {"0.1h", 360 * kSecond},
      {"1.000000001s", kSecond + 1},
      {"1.0000000019s", kSecond + 1},
      {"0.3333333333333333333333h", 1'199'999'999'999},
      {"100ns", 100},
      {"0s", 0},
      {"00s", 0},
      {"9223372036854775807ns", kMax},
      {"9223372036.854775807s", kMax},
      {"2562047h47m16.854775807s", kMax},
      {"-9223372036854775808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
      {"9223372036854775808ns", std::nullopt},
      {"2562048h", std::nullopt},
      {"2562047h47m16.854775808s", std::nullopt},
      {"99999999999999999999ns", std::nullopt},
      {"-9223372036854775809ns", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"10", std::nullopt},
      {"1m30", std::nullopt},
      {"00", std::nullopt},
      {" 10s", std::nullopt},
      {"10s ", std::nullopt},
      {"1 s", std::nullopt},
      {"10 s", std::nullopt},
      {"10x", std::nullopt},
      {"10sec", std::nullopt},
      {"10S", std::nullopt},
      {"1d", std::nullopt},
      {".s", std::nullopt},
      {".", std::nullopt},
      {"1.5.5s", std::nullopt},
      {"--1s", std::nullopt},
      {"1e3s", std::nullopt},
      {"thirty", std::nullopt},
      {"\xC2\xB5s", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseDuration(c.text);
    if (c.want.has_value()) {
      // Stops the test here, since reading the count of an empty optional is undefined.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->count(), *c.want);
    } else {
      EXPECT_FALSE(got.has_value()) << got->count();
    }
  }
}

TEST(DurationTest, FormatUptime) {
  struct Case {
    int64_t nanos;
    const char* want;
  };
  // Fractions of a second are dropped, smaller units stay once a larger one shows, and hours never
  // turn into days: 90061 s is 25h1m1s.
  const Case cases[] = {
      {0, "0s"},
      {999'999'999, "0s"},
      {59 * kSecond + 900'000'000, "59s"},
      {kMinute, "1m0s"},
      {59 * kMinute + 59 * kSecond, "59m59s"},
      {kHour, "1h0m0s"},
      {kHour + 2 * kMinute + 5 * kSecond, "1h2m5s"},
      {90061 * kSecond, "25h1m1s"},
      {kHour + 5 * kSecond, "1h0m5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatUptime(nanoseconds(c.nanos)), c.want);
  }
}

}  // namespace
}  // namespace tideloom::support
