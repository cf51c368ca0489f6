/*
 * Converts and adds with saturation. NaN and the limits are tested before the cast, which is
 * undefined out of range; when a sum overflows, both operands share a sign, so b alone picks the
 * limit.
 */
#include "support/numbers.hpp"

#include <cmath>
#include <limits>

namespace tideloom::support {

int64_t clampToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; everything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int64_t addSaturating(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace tideloom::support
