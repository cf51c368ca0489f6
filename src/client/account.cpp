// The account endpoints: the node's profile, its jobs and rewards, and the sharing switch.
#include "client/client.hpp"
#include "client/exchange.hpp"

namespace tideloom::client {

namespace json = support::json;

Result<Profile> Client::Me() const {
  Profile p;
  const json::Field fields[] = {
      json::field("node_id", p.NodeID),
      json::field("name", p.Name),
      json::field("enabled_state", p.EnabledState),
      json::field("online_state", p.OnlineState),
      json::field("max_bandwidth_mbps", p.MaxBandwidthMbps),
      json::field("jobs_total", p.JobsTotal),
      json::field("jobs_completed", p.JobsCompleted),
      json::field("jobs_failed", p.JobsFailed),
      json::field("verified_bytes", p.VerifiedBytes),
      json::field("credits", p.Credits),
      json::field("level", p.Level),
      json::field("level_title", p.LevelTitle),
      json::field("xp", p.XP),
      json::field("xp_next", p.XPNext),
      json::field("progress", p.Progress),
      json::field("last_cpu_percent", p.LastCPU),
      json::field("last_ram_percent", p.LastRAM),
  };
  if (auto st = detail::getJSON({*http_, baseURL_, token_}, "/api/node/me", fields); !st) {
    return tl::unexpected(st.error());
  }
  return p;
}

Result<std::vector<Json>> Client::MyJobs() const {
  std::vector<Json> jobs;
  const json::Field fields[] = {json::field("jobs", jobs)};
  if (auto st = detail::getJSON({*http_, baseURL_, token_}, "/api/node/jobs", fields); !st) {
    return tl::unexpected(st.error());
  }
  return jobs;
}

Result<Rewards> Client::MyRewards() const {
  Rewards r;
  const json::Field fields[] = {json::field("credits", r.Credits), json::field("rewards", r.Items)};
  if (auto st = detail::getJSON({*http_, baseURL_, token_}, "/api/node/rewards", fields); !st) {
    return tl::unexpected(st.error());
  }
  return r;
}

Status Client::Pause() const { return detail::postJSON({*http_, baseURL_, token_}, "/api/node/pause", std::nullopt); }

Status Client::Resume() const { return detail::postJSON({*http_, baseURL_, token_}, "/api/node/resume", std::nullopt); }

}  // namespace tideloom::client
