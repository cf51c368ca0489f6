/*
 * Keeps the nodes and their bandwidth jobs in memory and answers requests with a status and a JSON
 * body. nodeFor turns a token into the node index that the per-node calls take. pending hands out
 * jobs, recordUpload notes how much arrived for one, and complete checks the node's report against
 * that count and the expected download before it books credits. A job leaves ASSIGNED once, for
 * COMPLETED or FAILED, and stays in the map afterwards. The mutex guards the job map and the
 * nodes' changing state.
 */
#include "ledger.hpp"

#include <algorithm>
#include <utility>

#include <openssl/crypto.h>

#include "ids.hpp"
#include "levels.hpp"

namespace tideloom::devserver {
namespace {

// At most this many jobs wait for a node that has not asked for a while.
constexpr int64_t kMaxJobsPerPoll = 5;

// Credits: a little for showing up, the rest by volume.
double creditsFor(int64_t verifiedBytes) { return 0.01 + static_cast<double>(verifiedBytes) / (1 << 30); }

// A whole JSON number, or nullopt.
std::optional<int64_t> wholeNumber(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The range test must come first, because casting a double that does not fit int64_t is
    // undefined. The cast back then rejects fractions: 1048576.0 is taken as 1048576, while 1.5
    // gives nullopt.
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d))) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

std::optional<double> number(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

Reply errorReply(int status, std::string message) { return Reply{status, Json{{"error", std::move(message)}}}; }

Ledger::Ledger(const Settings& settings, std::string baseUrl, SteadyTime now)
    : nodeName_(settings.nodeName),
      baseUrl_(std::move(baseUrl)),
      interval_(settings.interval),
      jobEvery_(settings.jobEvery),
      downloadBytes_(settings.downloadBytes),
      uploadBytes_(settings.uploadBytes),
      digest_(testFileDigest(settings.downloadBytes)) {
  for (const auto& token : settings.tokens) {
    Node n;
    n.token = token;
    n.id = randomUuid();
    // Due at once, so the node's first poll already gets a job.
    n.nextJobAt = now;
    nodes_.push_back(std::move(n));
  }
}

// Takes no lock: the node list and its tokens are fixed once the constructor is done. The loop
// does not stop at a match, and CRYPTO_memcmp takes the same time wherever two tokens differ; it
// needs equal lengths, hence the size test before it.
std::optional<size_t> Ledger::nodeFor(std::string_view token) const {
  std::optional<size_t> found;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const std::string& t = nodes_[i].token;
    if (t.size() == token.size() && CRYPTO_memcmp(t.data(), token.data(), t.size()) == 0) found = i;
  }
  return found;
}

// Takes no lock itself, since its callers already hold mu_ and a std::mutex must not be locked
// twice by one thread.
Json Ledger::enabledState(const Node& n) const { return n.enabled ? "ENABLED" : "PAUSED"; }

Reply Ledger::me(size_t node, SteadyTime now) const {
  std::lock_guard lock(mu_);
  const Node& n = nodes_[node];
  // With an interval of 10 s, a heartbeat 30 s old still counts as online and one 31 s old does
  // not. A node that has sent none is offline.
  const bool online = n.lastHeartbeat && now - *n.lastHeartbeat <= 3 * interval_;
  const Standing s = standingFor(n.verifiedBytes);
  const std::string name = nodes_.size() == 1 ? nodeName_ : nodeName_ + "-" + std::to_string(node + 1);
  return Reply{200, Json{
                        {"node_id", n.id},
                        {"name", name},
                        {"enabled_state", enabledState(n)},
                        {"online_state", online ? "ONLINE" : "OFFLINE"},
                        {"max_bandwidth_mbps", 1000},
                        {"jobs_total", n.jobsTotal},
                        {"jobs_completed", n.jobsCompleted},
                        {"jobs_failed", n.jobsFailed},
                        {"verified_bytes", n.verifiedBytes},
                        {"credits", n.credits},
                        {"level", s.level},
                        {"level_title", s.title},
                        {"xp", s.xp},
                        {"xp_next", s.xpNext},
                        {"progress", s.progress},
                        {"last_cpu_percent", n.lastCpu ? Json(*n.lastCpu) : Json(nullptr)},
                        {"last_ram_percent", n.lastRam ? Json(*n.lastRam) : Json(nullptr)},
                    }};
}

Reply Ledger::heartbeat(size_t node, const Json& body, SteadyTime now) {
  if (!body.is_object()) return errorReply(400, "heartbeat body must be a JSON object");
  // Types are checked before anything is stored, so a rejected body does not count as a sign of
  // life. A missing key is accepted, and the last CPU or RAM value then stays.
  for (const char* key : {"cpu_percent", "ram_percent", "net_rx_bytes", "net_tx_bytes"}) {
    const auto it = body.find(key);
    if (it != body.end() && !it->is_number()) return errorReply(400, std::string(key) + " must be a number");
  }
  std::lock_guard lock(mu_);
  Node& n = nodes_[node];
  n.lastHeartbeat = now;
  if (auto cpu = number(body, "cpu_percent")) n.lastCpu = cpu;
  if (auto ram = number(body, "ram_percent")) n.lastRam = ram;
  return Reply{200, Json{{"enabled_state", enabledState(n)}}};
}

Reply Ledger::pending(size_t node, SteadyTime now, WallTime wall) {
  std::lock_guard lock(mu_);
  Node& n = nodes_[node];
  Json list = Json::array();
  if (n.enabled && now >= n.nextJobAt) {
    // One job for the due time itself and one for each full period since. With a period of 10 s
    // and a poll 25 s late, that is 1 + 2 = 3 jobs, and the next falls due 30 s after the old
    // time, 5 s from now, so the rhythm holds. At the cap the schedule starts afresh from now and
    // the remaining backlog is dropped.
    const int64_t due = std::min<int64_t>(kMaxJobsPerPoll, 1 + (now - n.nextJobAt) / jobEvery_);
    n.nextJobAt = due == kMaxJobsPerPoll ? now + jobEvery_ : n.nextJobAt + due * jobEvery_;
    for (int64_t k = 0; k < due; ++k) {
      const std::string id = randomUuid();
      jobs_[id] = Job{node, "ASSIGNED", wall, std::nullopt};
      n.jobOrder.push_back(id);
      ++n.jobsTotal;
      list.push_back(Json{
          {"id", id},
          {"job_type", "TEST_BANDWIDTH"},
          {"status", "ASSIGNED"},
          {"created_at", rfc3339(wall)},
          {"payload",
           {{"download_url", baseUrl_ + "/files/" + id},
            {"download_bytes", downloadBytes_},
            {"upload_url", baseUrl_ + "/upload/" + id},
            {"upload_bytes", uploadBytes_}}},
      });
    }
  }
  return Reply{200, Json{{"jobs", std::move(list)}, {"enabled_state", enabledState(n)}}};
}

// Expects mu_ to be held. The job is closed whatever the status, so a corrected report sent later
// gets 409. Status 200 is for a node that reports its own failure: `why` is then ignored and the
// answer shows zero credits.
Reply Ledger::fail(Job& job, Node& node, int status, std::string why) {
  job.status = "FAILED";
  ++node.jobsFailed;
  if (status == 200) return Reply{200, Json{{"credits", 0}, {"verified_bytes", 0}}};
  return errorReply(status, std::move(why));
}

// The 404, 400 and 409 answers leave the job as it was, so a malformed report can be sent again.
// Once past them, the report settles the job for good. Another node's job gets the same 404 as an
// unknown one.
Reply Ledger::complete(size_t node, const std::string& jobId, const Json& body, WallTime wall) {
  std::lock_guard lock(mu_);
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end() || it->second.node != node) return errorReply(404, "unknown job " + jobId);
  if (!body.is_object()) return errorReply(400, "completion report must be a JSON object");
  const auto success = body.find("success");
  if (success == body.end() || !success->is_boolean()) return errorReply(400, "\"success\" must be true or false");
  Job& job = it->second;
  Node& n = nodes_[node];
  if (job.status != "ASSIGNED") return errorReply(409, "job already reported as " + job.status);

  if (!success->get<bool>()) return fail(job, n, 200, "");

  const auto downloaded = wholeNumber(body, "bytes_downloaded");
  const auto uploaded = wholeNumber(body, "bytes_uploaded");
  const auto digest = body.find("download_sha256");
  const int64_t expectDownload = std::min(downloadBytes_, kDownloadCap);
  if (!downloaded || *downloaded != expectDownload) {
    return fail(job, n, 422, "bytes_downloaded does not match the test file (" + std::to_string(expectDownload) + ")");
  }
  if (digest == body.end() || !digest->is_string() || digest->get<std::string>() != digest_) {
    return fail(job, n, 422, "download_sha256 does not match the test file");
  }
  // The count comes from recordUpload, so the upload must be recorded before the report; a report
  // that comes first fails the job.
  if (!job.uploaded || *job.uploaded != uploadBytes_) {
    return fail(job, n, 422, "the upload did not deliver " + std::to_string(uploadBytes_) + " bytes");
  }
  if (!uploaded || *uploaded != *job.uploaded) {
    return fail(job, n, 422, "bytes_uploaded does not match the confirmed upload");
  }

  const int64_t verified = *downloaded + *uploaded;
  // 1 GiB verified, download and upload together, earns 0.01 + 1 = 1.01 credits.
  const double credits = creditsFor(verified);
  job.status = "COMPLETED";
  ++n.jobsCompleted;
  n.verifiedBytes += verified;
  n.credits += credits;
  n.rewards.push_back(Reward{jobId, credits, verified, wall});
  return Reply{200, Json{{"credits", credits}, {"verified_bytes", verified}}};
}

Reply Ledger::jobs(size_t node) const {
  std::lock_guard lock(mu_);
  Json list = Json::array();
  const auto& order = nodes_[node].jobOrder;
  // Newest first. The at() below finds every id, because pending enters each one in both the map
  // and jobOrder and nothing erases them.
  for (auto id = order.rbegin(); id != order.rend(); ++id) {
    const Job& job = jobs_.at(*id);
    list.push_back(Json{
        {"id", *id}, {"job_type", "TEST_BANDWIDTH"}, {"status", job.status}, {"created_at", rfc3339(job.created)}});
  }
  return Reply{200, Json{{"jobs", std::move(list)}}};
}

Reply Ledger::rewards(size_t node) const {
  std::lock_guard lock(mu_);
  const Node& n = nodes_[node];
  Json list = Json::array();
  for (auto r = n.rewards.rbegin(); r != n.rewards.rend(); ++r) {
    list.push_back(Json{{"job_id", r->jobId},
                        {"credits", r->credits},
                        {"verified_bytes", r->verifiedBytes},
                        {"created_at", rfc3339(r->created)}});
  }
  return Reply{200, Json{{"credits", n.credits}, {"rewards", std::move(list)}}};
}

// Only the step from paused to enabled moves the schedule; enabling an already enabled node brings
// no extra job.
Reply Ledger::setEnabled(size_t node, bool enabled, SteadyTime now) {
  std::lock_guard lock(mu_);
  Node& n = nodes_[node];
  // Jobs do not pile up while paused: the first one comes at the next ask after a resume.
  if (enabled && !n.enabled) n.nextJobAt = now;
  n.enabled = enabled;
  return Reply{200, Json{{"enabled_state", enabledState(n)}}};
}

bool Ledger::transferOpen(const std::string& jobId) const {
  std::lock_guard lock(mu_);
  const auto it = jobs_.find(jobId);
  return it != jobs_.end() && it->second.status == "ASSIGNED";
}

// Needs the job to be open still, as it may have been reported since transferOpen was asked. A
// wrong length is accepted here and rejected by complete; a repeated upload replaces the earlier
// count.
Reply Ledger::recordUpload(const std::string& jobId, const UploadPattern& received) {
  if (!received.intact()) return errorReply(400, "upload does not follow the test pattern");
  std::lock_guard lock(mu_);
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end() || it->second.status != "ASSIGNED") return errorReply(404, "no open job " + jobId);
  it->second.uploaded = received.count();
  return Reply{200, Json{{"received_bytes", received.count()}}};
}

}  // namespace tideloom::devserver
