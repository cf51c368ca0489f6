#include "tui/miner_background.hpp"

namespace tideloom::tui {

void runBackground(Options opt, ClientHandle cli, ProgramHandle prog, std::stop_token stop) {
  // The agent starts only after the server has answered (or given up on) the resume request.
  if (cli && !stop.stop_requested()) (void)cli->resume();
  agent::run(agentConfig(opt, std::move(prog), std::move(stop)));
}

}  // namespace tideloom::tui
