// A streamed list read from any bytes, whole or in pieces (their size from the input's first byte):
// the items handed over as text are the encodings of the items that a list field holds, those
// passed on as they stand included; the counted ones are as many; the error is the same. And an
// object that the quick look passes whole reads without an error, to that very text when it passed
// as the encoder's form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "support/json.hpp"
#include "support/json_object_scan.hpp"

namespace json = tideloom::support::json;

namespace {

class Collector final : public json::ItemSink {
 public:
  explicit Collector(Form form) : form_(form) {}
  void restart() override {
    texts.clear();
    count = 0;
  }
  Form next() override { return form_; }
  void counted() override { ++count; }
  void text(std::string_view encoded) override { texts.emplace_back(encoded); }
  std::vector<std::string> texts;
  size_t count = 0;

 private:
  Form form_;
};

std::string streamed(std::string_view text, size_t step, Collector& sink) {
  const json::Field fields[] = {json::field("jobs", sink)};
  json::RecordStream stream(fields);
  for (size_t at = 0; at < text.size(); at += step) {
    if (auto st = stream.feed(text.substr(at, step)); !st) return st.error().message;
  }
  auto st = stream.finish();
  return st ? "" : st.error().message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Items pass whole only when all of their text is in one piece: half the inputs are one piece.
  const size_t step = data[0] < 128 || text.empty() ? text.size() + 1 : 1 + data[0] % 16;

  std::vector<json::Value> items;
  const json::Field fields[] = {json::field("jobs", items)};
  const auto expected = json::decodeRecord(text, fields);
  const std::string error = expected ? "" : expected.error().message;

  Collector texts(json::ItemSink::Form::Text);
  Collector counts(json::ItemSink::Form::Count);
  FUZZ_CHECK(streamed(text, step, texts) == error);
  FUZZ_CHECK(streamed(text, step, counts) == error);
  if (expected) {
    FUZZ_CHECK(texts.texts.size() == items.size());
    for (size_t i = 0; i < items.size(); ++i) FUZZ_CHECK(texts.texts[i] == json::encode(items[i]));
    FUZZ_CHECK(counts.count == items.size());
  }

  namespace detail = json::detail;
  for (const auto form : {detail::Whole::Valid, detail::Whole::Encoded}) {
    const size_t end = detail::wholeObjectEnd(text, 0, form);
    if (end == 0) continue;
    const std::string_view object = text.substr(0, end);
    const auto parsed = json::parse(object);
    FUZZ_CHECK(parsed.has_value());
    if (form == detail::Whole::Encoded) FUZZ_CHECK(json::encode(*parsed) == object);
  }
  return 0;
}
