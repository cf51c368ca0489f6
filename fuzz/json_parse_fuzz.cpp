// The JSON reader on any bytes: it never crashes, its errors are one short line, and whatever it
// accepts encodes to text that reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/json.hpp"

namespace json = tideloom::support::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse(text);
  if (!value) {
    const std::string& message = value.error().message;
    FUZZ_CHECK(message.starts_with("json: "));
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    FUZZ_CHECK(message.size() < 200);
    return 0;
  }
  const auto encoded = json::encodeChecked(*value);
  FUZZ_CHECK(encoded.has_value());  // every number the reader keeps is finite
  const auto back = json::parse(*encoded);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == *value);
  // Text is stable from the second round on.
  const std::string again = json::encode(*back);
  FUZZ_CHECK(json::encode(*json::parse(again)) == again);
  return 0;
}
