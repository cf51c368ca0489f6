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

namespace {

// The members of a pending job that the agent reads (see agent/job.cpp).
constexpr json::Pick kPayloadPicks[] = {
    {"download_bytes", true}, {"upload_bytes", true}, {"download_url", true}, {"upload_url", true}};
constexpr json::Pick kJobPicks[] = {{"id"}, {"job_type"}, {"payload", false, kPayloadPicks}};

class PendingJobs final : public json::ItemSink {
 public:
  explicit PendingJobs(JobList& jobs) : jobs_(jobs) {}
  void restart() override { jobs_.clear(); }
  Form next() override { return Form::Text; }
  std::span<const json::Pick> picks() const override { return kJobPicks; }
  void text(std::string_view encoded) override {
    // Escapes can make a job's encoding longer than its reply text; the list stays within the cap.
    if (jobs_.bytes() + encoded.size() > detail::kMaxApiReply) {
      tooLarge = true;
      return;
    }
    jobs_.add(encoded);
  }
  bool tooLarge = false;

 private:
  JobList& jobs_;
};

}  // namespace

Result<PendingJobsReply> Client::pendingJobs() const {
  PendingJobsReply out;
  PendingJobs jobs(out.jobs);
  const json::Field fields[] = {json::field("jobs", jobs), json::field("enabled_state", out.enabledState)};
  const std::string path = "/api/nodes/jobs/pending";
  if (auto st = detail::getJson({*http_, baseUrl_, token_}, path, fields, detail::kMaxApiReply, "pending jobs"); !st) {
    return tl::unexpected(st.error());
  }
  if (jobs.tooLarge)
    return tl::unexpected(
        support::Error{support::ErrorKind::Refused, 0, detail::tooLargeError("GET", baseUrl_ + path)});
  return out;
}

Result<Json> Client::completeJob(std::string_view id, const Json& report) const {
  // The id goes into the path as it stands.
  return postMap({*http_, baseUrl_, token_}, "/api/jobs/" + std::string(id) + "/complete", report, "complete",
                 kCompletionKeys);
}

}  // namespace tideloom::client
