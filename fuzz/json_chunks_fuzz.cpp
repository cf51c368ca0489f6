// The reader fed in pieces on any bytes: the same events and the same error as the whole text,
// whatever the pieces (their sizes come from the input's first byte).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/json_reader.hpp"

namespace detail = tideloom::support::json::detail;

namespace {

class Recorder final : public detail::Events {
 public:
  std::string log;
  void null() override { log += 'n'; }
  void boolean(bool b) override { log += b ? 't' : 'f'; }
  void number(std::string_view literal) override { log.append("#").append(literal) += '\n'; }
  void string(std::string_view s) override { log.append("s").append(s) += '\n'; }
  void beginObject() override { log += '{'; }
  void key(std::string_view k) override { log.append("k").append(k) += '\n'; }
  void endObject() override { log += '}'; }
  void beginArray() override { log += '['; }
  void endArray() override { log += ']'; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  Recorder whole;
  const auto expected = detail::read(text, whole);

  Recorder pieces;
  detail::ChunkReader reader(pieces);
  tideloom::support::Status got;
  for (size_t at = 0; at < text.size() && got; at += step) got = reader.feed(text.substr(at, step));
  if (got) got = reader.finish();

  FUZZ_CHECK(got.has_value() == expected.has_value());
  if (!expected) FUZZ_CHECK(got.error().message == expected.error().message);
  FUZZ_CHECK(pieces.log == whole.log);
  return 0;
}
