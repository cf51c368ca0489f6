#pragma once
// The one API exchange that every server call shares: baseUrl + path as it stands, the token
// and JSON content-type headers (GET too), a declared-length body for POST, the whole reply read
// into memory (a body that breaks off counts as what arrived), status below 300 is success.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/http.hpp"
#include "client/request.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace tideloom::client::detail {

// API replies are small JSON documents: a profile is under 1 KiB and a job or reward item about
// 120 bytes, so 2 MiB holds a list of over fifteen thousand. A larger body is refused rather than
// held: decoded, the most memory-hungry document of this size (a list of empty objects nested in
// one item) costs about 40 bytes per byte, which keeps a one-shot command near 90 MiB.
inline constexpr size_t kMaxApiReply = 2 * 1024 * 1024;

// Collects a reply body in memory, refusing one above kMaxApiReply.
struct ReplySink {
  std::string body;
  bool tooLarge = false;
  BodySink sink();
};
// "<METHOD> <url>: reply body larger than 2 MiB refused"
std::string tooLargeError(std::string_view method, std::string_view url);

struct ApiCall {
  const Http& http;
  const std::string& baseUrl;
  const std::string& token;
};

struct ApiReply {
  long status = 0;
  std::string body;
};

// One exchange. `body` present: a POST with that body; absent: a GET. Fails only when no reply
// arrived (or it was refused before sending); any status is returned as it came.
support::Result<ApiReply> exchange(const ApiCall& call, std::string_view path, const std::string* body);

// "<prefix> <status>: <body>"
support::Error statusError(std::string_view prefix, long status, const std::string& body);

// exchange + status rule with the path as prefix + decode of the reply into the fields.
support::Status getJson(const ApiCall& call, std::string_view path, std::span<const support::json::Field> target);
// POST "{}"; decodes into the fields only when `target` is given.
support::Status postJson(const ApiCall& call, std::string_view path,
                         std::optional<std::span<const support::json::Field>> target);

}  // namespace tideloom::client::detail
