// URLs named by a server: the check never crashes, the shown form holds no control character,
// and the wire form holds only characters a request line may carry and is stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/url.hpp"
#include "fuzz_check.hpp"

namespace detail = tideloom::client::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  for (const char c : detail::shownUrl(url)) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  if (!detail::urlProblem(url).empty()) return 0;
  const std::string wire = detail::encodeUrl(url);
  FUZZ_CHECK(detail::encodeUrl(wire) == wire);
  const auto pathStart = wire.find_first_of("/?#", wire.find("://") + 3);
  for (size_t i = pathStart == std::string::npos ? wire.size() : pathStart; i < wire.size(); ++i) {
    const auto b = static_cast<unsigned char>(wire[i]);
    FUZZ_CHECK(b > 0x20 && b < 0x7F && b != '"' && b != '<' && b != '>' && b != '\\' && b != '^' && b != '`' &&
               b != '{' && b != '|' && b != '}');
  }
  (void)detail::sameOrigin(url, wire);
  return 0;
}
