// Records decoded from any bytes, both for API replies (wrong types fail) and for the config file
// (wrong types are skipped): never a crash; a document that is not one JSON value changes no
// field; what decodes without a type error decodes the same either way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "support/json.hpp"

namespace json = tideloom::support::json;

namespace {

struct Record {
  std::string name = "preset";
  int64_t level = -1;
  double credits = -1;
  bool enabled = false;
  std::optional<double> cpu = 7;
  std::vector<json::Value> jobs = {json::Value::object()};

  std::vector<json::Field> fields() {
    return {json::field("name", name),       json::field("level", level), json::field("credits", credits),
            json::field("enabled", enabled), json::field("cpu", cpu),     json::field("jobs", jobs)};
  }
  bool operator==(const Record&) const = default;
};

bool malformed(const std::string& message) {
  return message.starts_with("json: syntax error") || message == "json: empty document" ||
         message == "json: document nested too deeply";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Record failing;
  Record lenient;
  const auto failingFields = failing.fields();
  const auto lenientFields = lenient.fields();
  const auto strict = json::decodeRecord(text, failingFields);
  const auto loose = json::decodeRecord(text, lenientFields, {json::WrongType::Skip, json::Integers::LiteralOnly});
  if (!loose) {
    FUZZ_CHECK(!strict);
    FUZZ_CHECK(loose.error().message.find('\n') == std::string::npos);
    FUZZ_CHECK(loose.error().message.size() < 200);
    if (malformed(loose.error().message)) FUZZ_CHECK(lenient == Record{});
    return 0;
  }
  if (strict) FUZZ_CHECK(failing == lenient);
  // The same members read from an open map, as job payloads are.
  if (const auto map = json::parse(text); map && map->is_object()) {
    Record fromMap;
    const auto mapFields = fromMap.fields();
    (void)json::decodeRecord(*map, mapFields, {json::WrongType::Skip, json::Integers::WholeDouble});
  }
  return 0;
}
