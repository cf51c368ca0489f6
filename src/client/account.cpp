// The account endpoints: the node's profile, its jobs and rewards, and the sharing switch.
#include "client/client.hpp"
#include "client/exchange.hpp"

namespace tideloom::client {

namespace json = support::json;

// Each field ties a reply key to a member of p, so getJson writes into p while the reply is still
// arriving. On an error p may be partly filled, so it is dropped and only the error is returned.
Result<Profile> Client::me() const {
  Profile p;
  const json::Field fields[] = {
      json::field("node_id", p.nodeId),
      json::field("name", p.name),
      json::field("enabled_state", p.enabledState),
      json::field("online_state", p.onlineState),
      json::field("max_bandwidth_mbps", p.maxBandwidthMbps),
      json::field("jobs_total", p.jobsTotal),
      json::field("jobs_completed", p.jobsCompleted),
      json::field("jobs_failed", p.jobsFailed),
      json::field("verified_bytes", p.verifiedBytes),
      json::field("credits", p.credits),
      json::field("level", p.level),
      json::field("level_title", p.levelTitle),
      json::field("xp", p.xp),
      json::field("xp_next", p.xpNext),
      json::field("progress", p.progress),
      json::field("last_cpu_percent", p.lastCpu),
      json::field("last_ram_percent", p.lastRam),
  };
  if (auto st = detail::getJson({*http_, baseUrl_, token_}, "/api/node/me", fields); !st) {
    return tl::unexpected(st.error());
  }
  return p;
}

// The raised cap does two things: it lets the list grow past the default 64 MiB to 1 GiB, and it
// makes the exchange use its larger receive buffer.
Status Client::myJobs(json::ItemSink& items) const {
  const json::Field fields[] = {json::field("jobs", items)};
  return detail::getJson({*http_, baseUrl_, token_}, "/api/node/jobs", fields, detail::kMaxListReply);
}

Result<double> Client::myRewards(json::ItemSink& items) const {
  double credits = 0;
  // One reply feeds two targets: the total lands in the local, the items go to the caller's sink.
  // The total is returned only once the whole reply has decoded.
  const json::Field fields[] = {json::field("credits", credits), json::field("rewards", items)};
  if (auto st = detail::getJson({*http_, baseUrl_, token_}, "/api/node/rewards", fields, detail::kMaxListReply); !st) {
    return tl::unexpected(st.error());
  }
  return credits;
}

namespace {

// Every item, built.
class Collect final : public json::ItemSink {
 public:
  // Keeps a reference, so the vector must outlive the sink.
  explicit Collect(std::vector<Json>& items) : items_(items) {}
  // Items gathered before a restart must not stay beside those that follow it.
  void restart() override { items_.clear(); }
  // Asks for built values, which arrive through value().
  Form next() override { return Form::Value; }
  void value(Json item) override { items_.push_back(std::move(item)); }

 private:
  std::vector<Json>& items_;
};

}  // namespace

Result<std::vector<Json>> Client::myJobs() const {
  std::vector<Json> jobs;
  Collect sink(jobs);
  // The argument selects the streaming overload, so this is no recursion. A failure discards the
  // jobs collected so far.
  if (auto st = myJobs(sink); !st) return tl::unexpected(st.error());
  return jobs;
}

Result<Rewards> Client::myRewards() const {
  Rewards r;
  Collect sink(r.items);
  auto credits = myRewards(sink);
  if (!credits) return tl::unexpected(credits.error());
  r.credits = *credits;
  return r;
}

// With no target the reply's body is not decoded: a status below 300 is enough for success.
Status Client::pause() const { return detail::postJson({*http_, baseUrl_, token_}, "/api/node/pause", std::nullopt); }

Status Client::resume() const { return detail::postJson({*http_, baseUrl_, token_}, "/api/node/resume", std::nullopt); }

}  // namespace tideloom::client
