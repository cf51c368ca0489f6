#include "support/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tideloom::support {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(NumbersTest, ClampToInt64TruncatesTowardZeroAndHoldsAtTheLimits) {
  struct Case {
    const char* name;
    double v;
    int64_t want;
  } cases[] = {
      {"whole", 1048576, 1048576},
      {"small whole", 1536, 1536},
      {"fraction dropped", 999.9, 999},
      {"fraction dropped below 2", 1.9, 1},
      {"negative fraction toward zero", -1.9, -1},
      {"2^63 is beyond", 9223372036854775808.0, kMax},
      {"1e19", 1e19, kMax},
      {"huge", 1e300, kMax},
      {"infinity", INFINITY, kMax},
      {"-2^63 fits", -9223372036854775808.0, kMin},
      {"huge negative", -1e300, kMin},
      {"negative infinity", -INFINITY, kMin},
      {"not a number", NAN, 0},
      {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clampToInt64(c.v), c.want);
  }
}

TEST(NumbersTest, AddSaturatingHoldsAtTheLimits) {
  struct Case {
    int64_t a;
    int64_t b;
    int64_t want;
  } cases[] = {
      {1, 2, 3},          {-5, 3, -2},          {kMax - 1, 1, kMax}, {kMax, 1, kMax},
      {kMax, kMax, kMax}, {kMin + 1, -1, kMin}, {kMin, -1, kMin},    {kMin, kMax, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " + " << c.b);
    EXPECT_EQ(addSaturating(c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace tideloom::support
