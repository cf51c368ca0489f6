#pragma once
// The one API exchange that every server call shares: baseUrl + path as it stands, the token
// and JSON content-type headers (GET too), a declared-length body for POST, the whole reply read
// into memory or decoded as it arrives (a body that breaks off counts as what arrived), status
// below 300 is success.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/http.hpp"
#include "client/request.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace tideloom::client::detail {

// Replies that are held whole (the heartbeat's, the pending jobs, a completion, an upload's) and
// error bodies are capped: far above any real reply (a profile is under 1 KiB, a job item about
// 130 bytes), and low enough that holding one costs a bounded amount of memory.
inline constexpr size_t kMaxApiReply = 64 * 1024 * 1024;
// The job and reward lists are decoded as they arrive and never held, so only a reply beyond any
// real node's history is refused.
inline constexpr size_t kMaxListReply = 1024 * 1024 * 1024;

// Collects a reply body in memory, refusing one above `cap`.
struct ReplySink {
  std::string body;
  bool tooLarge = false;
  size_t cap = kMaxApiReply;
  BodySink sink();
};
// "<METHOD> <url>: reply body larger than <cap> refused", the cap as "64 MiB" or "1 GiB".
std::string tooLargeError(std::string_view method, std::string_view url, size_t cap = kMaxApiReply);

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
support::Result<ApiReply> exchange(const ApiCall& call, std::string_view path, const std::string* body,
                                   size_t cap = kMaxApiReply);

// "<prefix> <status>: <body>"
support::Error statusError(std::string_view prefix, long status, const std::string& body);

// exchange + status rule with the path as prefix + decode of the reply into the fields, as the
// reply arrives: a successful reply's body is never held (an error's is, within kMaxApiReply). A
// successful reply above `cap` bytes is refused.
// A failure status reads "<prefix> <status>: <body>", the prefix the path unless given.
support::Status getJson(const ApiCall& call, std::string_view path, std::span<const support::json::Field> target,
                        size_t cap = kMaxApiReply, std::string_view prefix = {});
// POST "{}"; decodes into the fields only when `target` is given.
support::Status postJson(const ApiCall& call, std::string_view path,
                         std::optional<std::span<const support::json::Field>> target);

}  // namespace tideloom::client::detail
