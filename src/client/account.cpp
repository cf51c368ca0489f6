// The account endpoints: the node's profile, its jobs and rewards, and the sharing switch.
#include "client/client.hpp"
#include "client/exchange.hpp"

namespace tideloom::client {

namespace json = support::json;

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

Result<std::vector<Json>> Client::myJobs() const {
  std::vector<Json> jobs;
  const json::Field fields[] = {json::field("jobs", jobs)};
  if (auto st = detail::getJson({*http_, baseUrl_, token_}, "/api/node/jobs", fields); !st) {
    return tl::unexpected(st.error());
  }
  return jobs;
}

Result<Rewards> Client::myRewards() const {
  Rewards r;
  const json::Field fields[] = {json::field("credits", r.credits), json::field("rewards", r.items)};
  if (auto st = detail::getJson({*http_, baseUrl_, token_}, "/api/node/rewards", fields); !st) {
    return tl::unexpected(st.error());
  }
  return r;
}

Status Client::pause() const { return detail::postJson({*http_, baseUrl_, token_}, "/api/node/pause", std::nullopt); }

Status Client::resume() const { return detail::postJson({*http_, baseUrl_, token_}, "/api/node/resume", std::nullopt); }

}  // namespace tideloom::client
