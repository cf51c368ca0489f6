#pragma once
// The background task: the resume request, then the agent loop, whose stream of steps comes
// back to the UI loop as posted messages.
#include <chrono>
#include <stop_token>
#include <string>
#include <utility>

#include "agent/run.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

// The one place where the agent's steps become the dashboard's messages: a line is an event
// stamped `at`, an accepted job is also counted. An empty handle drops them.
template <class Handle>
void postProgress(const Handle& prog, const agent::Progress& p, std::chrono::system_clock::time_point at) {
  if (!prog) return;
  if (!p.line.empty()) prog.post(Msg{EventMsg{p.line, at}});
  if (p.step == agent::Step::JobDone) prog.post(Msg{JobDoneMsg{p.credits, p.verifiedBytes}});
}

// The agent's settings for this run: the server and token of `cli`. The callback holds its own
// copy of the program handle (anything that tests true and offers post(Msg)). A stop on `stop`
// ends the loop and its request in flight.
template <class Handle>
agent::Config agentConfig(const Options& opt, const client::Client& cli, Handle prog, std::stop_token stop = {}) {
  agent::Config cfg;
  cfg.serverUrl = cli.baseUrl();
  cfg.token = cli.token();
  cfg.nodeName = opt.nodeName;
  cfg.interval = opt.interval;
  cfg.onProgress = [prog](const agent::Progress& p) {
    // Stamped where it happened: the post may wait while the loop is busy.
    postProgress(prog, p, std::chrono::system_clock::now());
  };
  cfg.stop = stop;
  cfg.cancel = std::move(stop);
  return cfg;
}

// Runs on a worker of the program, once per run; returns when a stop is requested on `stop`.
void runBackground(Options opt, ClientHandle cli, ProgramHandle prog, std::stop_token stop);

}  // namespace tideloom::tui
