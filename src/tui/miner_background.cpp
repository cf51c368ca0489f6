#include "tui/miner_background.hpp"

namespace tideloom::tui {

void runBackground(Options opt, ClientHandle cli, ProgramHandle prog) {
  if (!cli) return;
  // The agent starts only after the server has answered (or given up on) the resume request.
  (void)cli->resume();
  agent::run(agentConfig(opt, *cli, std::move(prog)));
}

}  // namespace tideloom::tui
