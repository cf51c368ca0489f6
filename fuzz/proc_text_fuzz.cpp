// The parsers of /proc/loadavg, /proc/meminfo and /proc/net/dev on any text: never a crash or
// undefined behaviour, fields free of white space, figures within their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "sysinfo/proc_text.hpp"
#include "sysinfo/sysinfo.hpp"

namespace detail = tideloom::sysinfo::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string_view field : detail::fields(text)) {
    FUZZ_CHECK(!field.empty());
    FUZZ_CHECK(detail::trim(field) == field);
    // Infinity only where the field spells it ("inf", "Infinity"), never from an overflow.
    if (const auto d = detail::parseFloat(field); d && std::isinf(*d)) {
      FUZZ_CHECK(field.find_first_of("iI") != std::string_view::npos);
    }
    (void)detail::parseCounter(field);
  }
  if (const auto load = detail::loadAverage(text)) {
    const double percent = tideloom::sysinfo::loadPercent(*load, 4);
    FUZZ_CHECK(std::isnan(percent) || percent <= 100);
  }
  (void)detail::memoryPercent(text);
  (void)detail::networkTotals(text);
  return 0;
}
