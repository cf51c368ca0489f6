#pragma once
// The screen drawn from the dashboard state: the farewell text once the user quit, else the
// header, the boxed panel, activity and error, the recent events and the key help.
#include <chrono>
#include <string>

namespace tideloom::tui {

struct model;

// `now` is the monotonic reading the uptime is measured to.
std::string View(const model& m, std::chrono::steady_clock::time_point now);

}  // namespace tideloom::tui
