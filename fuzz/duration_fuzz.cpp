// The duration parser on any bytes: never a crash, and every whole-second value it yields reads
// back from its uptime text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/duration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto d = tideloom::support::parseDuration(text);
  if (!d || d->count() < 0) return 0;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(*d);
  const auto again = tideloom::support::parseDuration(tideloom::support::formatUptime(*d));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == whole);
  return 0;
}
