// Launch: builds the client, the model and the program, and runs the dashboard until it ends.
#include "tui/miner.hpp"

#include <unistd.h>

#include <memory>

#include "support/text.hpp"
#include "term/program.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

model newModel(Options opt, term::ColorProfile profile) {
  using namespace std::chrono_literals;
  if (opt.Interval <= 0ns) opt.Interval = 30s;
  model m;
  m.cli = std::make_shared<const client::Client>(
      client::New(support::trimTrailingSlashes(opt.ServerURL), opt.Token));
  m.opt = std::move(opt);
  m.styles = std::make_shared<const Styles>(makeStyles(profile));
  m.startedAt = std::chrono::steady_clock::now();
  return m;
}

support::Status Launch(Options opt) {
  model m = newModel(std::move(opt), term::detectProfile(STDOUT_FILENO));
  term::ProgramOptions po;
  po.altScreen = true;
  term::Program<model> prog(m, po);
  // Written before the loop starts and only read afterwards. The background task keeps its own
  // copy; once the program has ended a post through it returns at once, so nothing here has to
  // wait for the agent or a request in flight.
  m.prog = prog.handle();
  return prog.run();
}

}  // namespace tideloom::tui
