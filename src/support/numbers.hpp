#pragma once
// Whole numbers from untrusted figures: a server's counts must neither overflow nor wrap.
#include <cstdint>

namespace tideloom::support {

// A double as an int64: the fraction dropped (toward zero), held at the int64 limits,
// not-a-number as 0.
int64_t clampToInt64(double value);

// a + b, held at the int64 limits instead of overflowing.
int64_t addSaturating(int64_t a, int64_t b);

}  // namespace tideloom::support
