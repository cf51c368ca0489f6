#pragma once
// Duration text: an optional sign and one or more decimal numbers, each with an optional fraction
// and a unit ("ns", "us", "µs", "μs", "ms", "s", "m", "h"), such as 45s, 1m30s, -1.5h; "0" alone
// means zero. No blanks, no unitless numbers, nothing beyond the int64 range of nanoseconds.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tideloom::support {

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text);

// Whole seconds with h, m and s and no leading zeros: 0s, 59s, 1m0s, 1h2m5s, 25h1m1s.
std::string formatUptime(std::chrono::nanoseconds elapsed);

}  // namespace tideloom::support
