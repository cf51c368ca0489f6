#pragma once
// The live dashboard: runs the full-screen terminal program and, in the background, the agent
// loop, until the user quits or a signal arrives.
#include <chrono>
#include <string>

#include "client/client.hpp"
#include "support/error.hpp"

namespace tideloom::tui {

// What the dashboard shows and how often the agent calls; the server and the token are the
// client's alone.
struct Options {
  std::string serverUrl;  // shown as given
  std::string nodeName;
  std::chrono::nanoseconds interval{0};  // zero or negative: 30 s
};

// Returns when the dashboard has ended; an error when it could not run (e.g. no terminal).
support::Status launch(Options opt, client::Client cli);

}  // namespace tideloom::tui
