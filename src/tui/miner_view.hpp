#pragma once
// The screen drawn from the dashboard state: the farewell text once the user quit, else the
// header, the boxed panel, activity and error, the recent events and the key help.
//
// When the window is shorter than the whole screen, the oldest events go first, then the last
// lines of the error, so that the header, the box, the activity line and the key help stay in
// view; below that the runtime clips the bottom.
#include <chrono>
#include <string>

namespace tideloom::tui {

struct Model;

// `now` is the monotonic reading the uptime is measured to.
std::string renderView(const Model& m, std::chrono::steady_clock::time_point now);

}  // namespace tideloom::tui
