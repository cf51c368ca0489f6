#pragma once
// The screen drawn from the dashboard state: the farewell text once the user quit, else the
// header, the boxed panel, activity and error, the recent events and the key help.
//
// When the window is shorter than the whole screen, the oldest events go first, then the last
// lines of the error, so that the header, the box, the activity line and the key help stay in
// view; below that the runtime clips the bottom.
#include <string>

namespace tideloom::tui {

struct Model;

// A function of the model alone: the uptime runs to the latest tick it took.
std::string renderView(const Model& m);

}  // namespace tideloom::tui
