// The gzip body decoder on any bytes: never a crash, and the output does not depend on how the
// body is split into the pieces that arrive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/body_decoder.hpp"
#include "fuzz_check.hpp"

namespace detail = tideloom::client::detail;

namespace {

struct Decoded {
  std::string bytes;
  bool ok = true;
  bool complete = false;
};

Decoded decode(std::string_view body, size_t split) {
  detail::BodyDecoder decoder;
  decoder.start("gzip");
  Decoded out;
  const auto keep = [&out](std::string_view piece) {
    out.bytes.append(piece);
    return out.bytes.size() < (1 << 20);  // a reader's cap
  };
  out.ok = decoder.feed(body.substr(0, split), keep) && decoder.feed(body.substr(split), keep);
  out.complete = decoder.complete();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Decoded whole = decode(body, body.size());
  const Decoded parts = decode(body, std::min(split, body.size()));
  FUZZ_CHECK(whole.ok == parts.ok);
  if (whole.ok) {
    FUZZ_CHECK(whole.bytes == parts.bytes);
    FUZZ_CHECK(whole.complete == parts.complete);
  }
  return 0;
}
