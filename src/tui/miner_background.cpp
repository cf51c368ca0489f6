#include "tui/miner_background.hpp"

#include <system_error>
#include <thread>

#include "support/live_tasks.hpp"
#include "term/program.hpp"

namespace tideloom::tui {

void runBackground(Options opt, ClientHandle cli, ProgramHandle prog) {
  // The agent starts only after the server has answered (or given up on) the resume request.
  // An escape from here would end the process with the terminal left raw.
  try {
    if (cli) (void)cli->Resume();
    agent::Run(agentConfig(opt, std::move(prog)));
  } catch (...) {
  }
}

void startBackgroundThread(Options opt, ClientHandle cli, ProgramHandle prog) {
  try {
    support::startThread(runBackground, std::move(opt), std::move(cli), std::move(prog)).detach();
  } catch (const std::system_error&) {
    // No thread, no agent: the dashboard still shows the profile.
  }
}

}  // namespace tideloom::tui
