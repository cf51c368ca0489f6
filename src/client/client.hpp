#pragma once
// The API client. A Client knows the server's base URL (no trailing "/"), the node token and a
// libcurl transport; it is never changed after makeClient and serves several threads at once (each
// exchange borrows an easy handle of its own, and handles keep their connections for reuse).
// Every operation performs exactly one HTTP exchange (no retry) bounded by an overall time-out
// (120 s) and returns its result or an Error whose text reaches the user unchanged.
//
// API calls send "X-Node-Token" and "Content-Type: application/json" (GET too); POST bodies
// declare their length. Status below 300 is success; otherwise the error text is
// "<path> <status>: <whole body>" (agent calls use their own prefixes). A reply body that breaks
// off counts as what arrived. Reply bodies are capped: the job and reward lists, decoded as they
// arrive, at 1 GiB; every other reply and every error body at 64 MiB; a larger one is refused
// with an error.
//
// Only http and https URLs are sent, on the first request and on every redirect (301, 302, 303,
// 307 and 308, at most 10); a URL with another scheme or a control character fails before
// anything is sent, and paths go out percent-encoded where a byte may not stand raw. The token
// never follows a redirect out of its server's origin (scheme, host and port). gzip is offered
// and undone; a reply in any other coding keeps its bytes. Transport failures read
// "<METHOD> <url>: <libcurl's words>" with any password removed from the URL, and say so when
// the environment's proxy could not be reached. Proxies come from the environment as libcurl
// reads it; SSL_CERT_FILE / SSL_CERT_DIR name a custom authority.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace tideloom::client {

using support::Error;
using support::Result;
using support::Status;
using Json = support::json::Value;

// The node's profile as "/api/node/me" returns it.
struct Profile {
  std::string nodeId;
  std::string name;
  std::string enabledState;
  std::string onlineState;
  int64_t maxBandwidthMbps = 0;
  int64_t jobsTotal = 0;
  int64_t jobsCompleted = 0;
  int64_t jobsFailed = 0;
  int64_t verifiedBytes = 0;
  double credits = 0;
  int64_t level = 0;
  std::string levelTitle;
  double xp = 0;
  double xpNext = 0;
  double progress = 0;
  std::optional<double> lastCpu;
  std::optional<double> lastRam;
};

struct Rewards {
  double credits = 0;
  std::vector<Json> items;  // open maps
};

// The pending jobs, each held as the compact encoding of the members the node reads ("id",
// "job_type", and "payload" with its four transfer keys in any letter case), so that the list
// costs at most about its reply's size whatever the jobs hold; iterating reads one job at a time
// into an open map.
class JobList {
 public:
  class Iterator {
   public:
    const Json& operator*() const { return job_; }
    const Json* operator->() const { return &job_; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    friend class JobList;
    Iterator(const std::string& text, size_t at);
    void read();
    const std::string* text_;
    size_t at_;
    Json job_;
  };

  Iterator begin() const { return {text_, 0}; }
  Iterator end() const { return {text_, text_.size()}; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The i-th job (reading the ones before it).
  Json operator[](size_t i) const;
  size_t bytes() const { return text_.size(); }
  void add(std::string_view encoded);
  void clear();

 private:
  std::string text_;  // each job's encoding and a line break (no encoding holds a raw one)
  size_t count_ = 0;
};

struct PendingJobsReply {
  JobList jobs;
  std::string enabledState;
};

struct DownloadResult {
  int64_t bytes = 0;   // bytes kept (at most 16 MiB)
  std::string sha256;  // 64 lower-case hex characters
};

inline constexpr int64_t kDownloadCap = 16 * 1024 * 1024;
inline constexpr std::chrono::seconds kDefaultTimeout{120};

namespace detail {
class Http;
}

class Client {
 public:
  const std::string& baseUrl() const { return baseUrl_; }
  const std::string& token() const { return token_; }

  // Account endpoints.
  Result<Profile> me() const;
  // The job and reward lists, streamed: each item goes to `items` as it arrives, in the form the
  // sink asks for, so that a list of any length costs the memory of one item; the reply itself is
  // capped at 1 GiB. Items that arrive before a failure are void (the sink is told nothing more).
  Status myJobs(support::json::ItemSink& items) const;
  Result<double> myRewards(support::json::ItemSink& items) const;  // the total credits
  // The same lists collected whole.
  Result<std::vector<Json>> myJobs() const;
  Result<Rewards> myRewards() const;
  Status pause() const;
  Status resume() const;

  // Agent endpoints. The heartbeat's and the completion's replies are open maps of the members
  // the node reads ("enabled_state"; "credits" and "verified_bytes"), empty when the reply is no
  // JSON object.
  Result<Json> heartbeat(const Json& metrics) const;
  Result<PendingJobsReply> pendingJobs() const;
  Result<Json> completeJob(std::string_view id, const Json& report) const;

  // Raw transfers to job-named URLs: no token, no header of ours but the upload's Content-Type.
  // download hashes the body as it arrives and stops silently at kDownloadCap; a status of 300
  // or above fails with "download status N" without reading the body; a failure while reading
  // fails. upload sends `count` bytes of (17 * i) mod 251, produced while sending; a negative
  // count fails before anything is sent; the reply's "received_bytes" (an integer literal) is
  // returned, 0 when absent or unreadable.
  Result<DownloadResult> download(std::string_view url) const;
  Result<int64_t> upload(std::string_view url, int64_t count) const;

 private:
  friend Client makeClient(std::string baseUrl, std::string token, std::chrono::milliseconds timeout);
  std::string baseUrl_;
  std::string token_;
  std::shared_ptr<const detail::Http> http_;
};

// Stores both strings unchanged (callers strip trailing "/" first). The time-out parameter is
// for tests; production uses the 120-second default.
Client makeClient(std::string baseUrl, std::string token, std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace tideloom::client
