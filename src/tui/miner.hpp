#pragma once
// The live dashboard: runs the full-screen terminal program and, in the background, the agent
// loop, until the user quits or a signal arrives.
#include <chrono>
#include <string>

#include "support/error.hpp"

namespace tideloom::tui {

struct Options {
  std::string serverUrl;  // shown as given; stripped of trailing "/" for the clients
  std::string token;
  std::string nodeName;
  std::chrono::nanoseconds interval{0};  // zero or negative: 30 s
};

// Returns when the dashboard has ended; an error when it could not run (e.g. no terminal).
support::Status launch(Options opt);

}  // namespace tideloom::tui
