#pragma once
// The background task: the resume request, then the agent loop, whose events and finished jobs
// come back to the UI loop as posted messages.
#include <chrono>
#include <string>
#include <utility>

#include "agent/run.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

// The agent's settings for this run: the server and token of `cli`. The callbacks hold their own
// copy of the program handle (anything that tests true and offers post(Msg)); an empty handle
// drops what they are given.
template <class Handle>
agent::Config agentConfig(const Options& opt, const client::Client& cli, Handle prog) {
  agent::Config cfg;
  cfg.serverUrl = cli.baseUrl();
  cfg.token = cli.token();
  cfg.nodeName = opt.nodeName;
  cfg.interval = opt.interval;
  cfg.onEvent = [prog](const std::string& line) {
    // Stamped where it happened: the post may wait while the loop is busy.
    if (prog) prog.post(Msg{EventMsg{line, std::chrono::system_clock::now()}});
  };
  cfg.onJobDone = [prog](const std::string& /*jobId*/, double credits, int64_t verified) {
    if (prog) prog.post(Msg{JobDoneMsg{credits, verified}});
  };
  return cfg;
}

// Runs on a worker of the program, once per run; returns only when the agent loop stops on a
// signal.
void runBackground(Options opt, ClientHandle cli, ProgramHandle prog);

}  // namespace tideloom::tui
