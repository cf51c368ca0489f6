#include "tui/miner_background.hpp"

namespace tideloom::tui {

void runBackground(Options opt, ClientHandle cli, ProgramHandle prog) {
  // The agent starts only after the server has answered (or given up on) the resume request.
  if (cli) (void)cli->resume();
  agent::run(agentConfig(opt, std::move(prog)));
}

}  // namespace tideloom::tui
