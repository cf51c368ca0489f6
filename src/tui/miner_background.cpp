#include "tui/miner_background.hpp"

namespace tideloom::tui {

void runBackground(Options opt, ClientHandle cli, ProgramHandle prog, std::stop_token stop) {
  if (!cli) return;
  // The agent starts only after the server has answered (or given up on) the resume request.
  if (!stop.stop_requested()) (void)cli->resume();
  agent::run(agentConfig(opt, *cli, std::move(prog), std::move(stop)));
}

}  // namespace tideloom::tui
