#pragma once
// The account reports, rendered: pure functions with the styles passed in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/styles.hpp"
#include "client/client.hpp"

namespace tideloom::cli {

// The first 8 bytes of item[key] when it is a string (terminal-safe), else "".
std::string shortIdCell(const client::Json& item, std::string_view key);
// "created_at": a string as is, missing or null "<nil>", anything else as compact JSON.
std::string timeCell(const client::Json& item);

std::string profileBox(const client::Profile& p, const Styles& s);
std::string jobsTable(const std::vector<client::Json>& jobs, const Styles& s);
std::string rewardsReport(const client::Rewards& rewards, const Styles& s);
std::string statusLine(const client::Profile& p, const Styles& s);

// The --json documents: the profile record under its JSON keys (an absent optional as null);
// {"jobs":[...]}; {"credits":N,"rewards":[...]}, every item as the server sent it.
client::Json profileJson(const client::Profile& p);
client::Json jobsJson(std::vector<client::Json> jobs);
client::Json rewardsJson(client::Rewards rewards);
// The compact wire encoding with every non-ASCII character as a \u escape, and a line break.
support::Result<std::string> jsonDocument(const client::Json& doc);

}  // namespace tideloom::cli
