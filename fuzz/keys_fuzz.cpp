// The key decoder on any input: the keys must not depend on how the bytes were split across
// reads (every split point is tried), and every key name must be UTF-8.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/keys.hpp"

namespace {

using Keys = std::vector<std::string>;

Keys decode(const std::vector<std::string_view>& reads) {
  tideloom::term::KeyDecoder decoder;
  Keys keys;
  for (const std::string_view chunk : reads) {
    for (std::string& k : decoder.feed(chunk)) keys.push_back(std::move(k));
  }
  for (std::string& k : decoder.timeout()) keys.push_back(std::move(k));
  if (decoder.pending()) __builtin_trap();
  return keys;
}

bool isUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = 0;
    const auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                      static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every split point costs a decode of the whole input: keep inputs short.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  const Keys once = decode({bytes});
  for (const std::string& key : once) {
    if (key.empty() || !isUtf8(key)) __builtin_trap();
  }
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    if (decode({bytes.substr(0, at), bytes.substr(at)}) != once) __builtin_trap();
  }
  // And byte by byte, as a slow terminal delivers them.
  std::vector<std::string_view> single;
  for (std::size_t i = 0; i < bytes.size(); ++i) single.push_back(bytes.substr(i, 1));
  if (decode(single) != once) __builtin_trap();
  return 0;
}
