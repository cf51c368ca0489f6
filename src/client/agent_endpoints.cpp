// The agent's endpoints: heartbeat, pending jobs and job completion.
#include "client/client.hpp"
#include "client/exchange.hpp"

namespace tideloom::client {

namespace json = support::json;

namespace {

// Heartbeat and completion replies are read leniently: anything but an object is an empty map.
// Only the members the node reads are built, so that a reply at the size cap costs about its size.
Json openMapOrEmpty(const std::string& body, std::span<const std::string_view> keys) {
  auto v = json::parseMembers(body, keys);
  if (v && v->is_object()) return std::move(*v);
  return Json::object();
}

Result<Json> postMap(const detail::ApiCall& call, const std::string& path, const Json& map, std::string_view prefix,
                     std::span<const std::string_view> keys) {
  const std::string body = json::encode(map);
  auto reply = detail::exchange(call, path, &body);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(detail::statusError(prefix, reply->status, reply->body));
  return openMapOrEmpty(reply->body, keys);
}

constexpr std::string_view kHeartbeatKeys[] = {"enabled_state"};
constexpr std::string_view kCompletionKeys[] = {"credits", "verified_bytes"};

}  // namespace

Result<Json> Client::heartbeat(const Json& metrics) const {
  return postMap({*http_, baseUrl_, token_}, "/api/nodes/heartbeat", metrics, "heartbeat", kHeartbeatKeys);
}

Result<PendingJobsReply> Client::pendingJobs() const {
  auto reply =
      detail::exchange({*http_, baseUrl_, token_}, "/api/nodes/jobs/pending", nullptr, detail::kMaxPendingReply);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(detail::statusError("pending jobs", reply->status, reply->body));
  PendingJobsReply out;
  const json::Field fields[] = {json::field("jobs", out.jobs), json::field("enabled_state", out.enabledState)};
  if (auto st = json::decodeRecord(reply->body, fields); !st) return tl::unexpected(st.error());
  return out;
}

Result<Json> Client::completeJob(std::string_view id, const Json& report) const {
  // The id goes into the path as it stands.
  return postMap({*http_, baseUrl_, token_}, "/api/jobs/" + std::string(id) + "/complete", report, "complete",
                 kCompletionKeys);
}

}  // namespace tideloom::client
