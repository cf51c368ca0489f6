#pragma once
// Scripted replies for the fixture server, built without naming every member.
#include <chrono>
#include <cstdint>
#include <string>

#include "fixtures/fixture_server.hpp"

namespace tideloom::testing {

inline Reply reply(std::string body, int status = 200) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline Reply file(std::string body) {
  Reply r = reply(std::move(body));
  r.contentType = "application/octet-stream";
  return r;
}

// A body of `n` bytes where byte i is i % 251.
inline Reply generatedFile(int64_t n) {
  Reply r = file("");
  r.generatedBytes = n;
  return r;
}

inline Reply delayed(Reply r, std::chrono::milliseconds delay) {
  r.delay = delay;
  return r;
}

}  // namespace tideloom::testing
