#pragma once
// One job of the pending list: a TEST_BANDWIDTH job downloads, uploads and reports; every other
// type is skipped with an event line.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "agent/reporter.hpp"
#include "client/client.hpp"

namespace tideloom::agent {

struct BandwidthPayload {
  int64_t downloadBytes = 0;
  int64_t uploadBytes = 0;
  std::string downloadUrl;
  std::string uploadUrl;
};

// Each key on its own, case-insensitively; counts only from whole numbers within int64. A payload
// that is missing, null or not an object gives zeros.
BandwidthPayload decodePayload(const client::Json& payload);

void runJob(const client::Client& cli, const client::Json& job, const Reporter& report);

// The first 8 bytes of an id, or the whole id when shorter.
std::string shortJobId(std::string_view id);
// A JSON number as a double with true; anything else 0 and false.
std::pair<double, bool> toFloat(const client::Json& v);
// The agent's 1024-step form: "%d B" below 1024, else "%.2f %ciB" up to EiB.
std::string humanBytesUpToEib(int64_t n);

}  // namespace tideloom::agent
