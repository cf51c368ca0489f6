#pragma once
// Everything the dev server knows, in memory: one node per token, the jobs handed out, the
// rewards booked. Every operation takes the lock, so the HTTP threads may call in any order.
// Times come in as arguments, so the rules about pace and liveness depend on no clock of their own.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings.hpp"
#include "test_data.hpp"

namespace tideloom::devserver {

using Json = nlohmann::json;
using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// A status code and the JSON body to answer with.
struct Reply {
  int status = 200;
  Json body;
};

Reply errorReply(int status, std::string message);

class Ledger {
 public:
  // `baseUrl` (no trailing "/") is where the job transfer URLs point.
  Ledger(const Settings& settings, std::string baseUrl, SteadyTime now);

  // The node a token belongs to. Every token is compared in full, whatever matches first.
  std::optional<size_t> nodeFor(std::string_view token) const;

  Reply me(size_t node, SteadyTime now) const;
  Reply heartbeat(size_t node, const Json& body, SteadyTime now);
  Reply pending(size_t node, SteadyTime now, WallTime wall);
  Reply complete(size_t node, const std::string& jobId, const Json& body, WallTime wall);
  Reply jobs(size_t node) const;
  Reply rewards(size_t node) const;
  Reply setEnabled(size_t node, bool enabled, SteadyTime now);

  // The transfers carry no token; a job id handed out and not yet reported is their only key.
  bool transferOpen(const std::string& jobId) const;
  Reply recordUpload(const std::string& jobId, const UploadPattern& received);

  int64_t downloadBytes() const { return downloadBytes_; }

 private:
  struct Job {
    size_t node = 0;
    std::string status;  // ASSIGNED, then COMPLETED or FAILED
    WallTime created;
    std::optional<int64_t> uploaded;  // what the upload URL confirmed
  };
  struct Reward {
    std::string jobId;
    double credits = 0;
    int64_t verifiedBytes = 0;
    WallTime created;
  };
  struct Node {
    std::string token;
    std::string id;
    bool enabled = true;
    std::optional<SteadyTime> lastHeartbeat;
    std::optional<double> lastCpu, lastRam;
    SteadyTime nextJobAt;
    int64_t jobsTotal = 0, jobsCompleted = 0, jobsFailed = 0, verifiedBytes = 0;
    double credits = 0;
    std::vector<std::string> jobOrder;  // oldest first
    std::vector<Reward> rewards;        // oldest first
  };

  Json enabledState(const Node& n) const;
  Reply fail(Job& job, Node& node, int status, std::string why);

  const std::string nodeName_;
  const std::string baseUrl_;
  const std::chrono::milliseconds interval_;
  const std::chrono::milliseconds jobEvery_;
  const int64_t downloadBytes_;
  const int64_t uploadBytes_;
  const std::string digest_;

  mutable std::mutex mu_;
  std::vector<Node> nodes_;
  std::map<std::string, Job> jobs_;
};

}  // namespace tideloom::devserver
