#pragma once
// The account reports. The render functions are pure (styles passed in); the run functions
// make the one request, print the report on standard output or end through fatal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/styles.hpp"
#include "client/client.hpp"

namespace tideloom::cli {

// The first 8 bytes of item[key] when it is a string (terminal-safe), else "".
std::string shortID(const client::Json& item, std::string_view key);
// "created_at": a string as is, missing or null "<nil>", anything else as compact JSON.
std::string timeCell(const client::Json& item);
// A JSON number as a byte count: truncated toward zero, clamped to int64, NaN as 0.
int64_t clampToInt64(double value);

std::string profileBox(const client::Profile& p, const Styles& s);
std::string jobsTable(const std::vector<client::Json>& jobs, const Styles& s);
std::string rewardsReport(const client::Rewards& rewards, const Styles& s);
std::string statusLine(const client::Profile& p, const Styles& s);

void runProfile();
void runJobs();
void runRewards();
void runStatus();
void runPause();
void runResume();

}  // namespace tideloom::cli
