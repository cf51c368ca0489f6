// launch: builds the client, the model and the program, and runs the dashboard until it ends.
#include "tui/miner.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "term/program.hpp"
#include "term/tty.hpp"
#include "tui/miner_background.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

namespace {

// The runtime's refusals in this program's words, with the way to run without a terminal.
constexpr std::string_view kHeadless = "; for a service, run `tideloom run`";

std::optional<std::string> whyNoDashboard() {
  if (!term::isTerminal(STDIN_FILENO) || !term::isTerminal(STDOUT_FILENO)) {
    return "the dashboard needs a terminal" + std::string(kHeadless);
  }
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') {
    return "the dashboard cannot run without TERM" + std::string(kHeadless);
  }
  if (!term::canAddressCursor(termName)) {
    // Only "dumb" and "unknown" get here: no stranger text reaches the message.
    return "the dashboard cannot run with TERM=" + std::string(termName) + std::string(kHeadless);
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const Services> liveServices(ClientHandle cli, const Options& opt) {
  auto services = std::make_shared<Services>();
  if (!cli) return services;
  services->fetchProfile = [cli] { return cli->me(); };
  services->pause = [cli] { (void)cli->pause(); };
  services->resume = [cli] { (void)cli->resume(); };
  services->runAgent = [cli, opt](ProgramHandle prog) { runBackground(opt, cli, std::move(prog)); };
  return services;
}

Model newModel(Options opt, client::Client cli, style::ColorProfile profile, term::Clock::time_point startedAt) {
  using namespace std::chrono_literals;
  if (opt.interval <= 0ns) opt.interval = 30s;
  Model m;
  m.cli = std::make_shared<const client::Client>(std::move(cli));
  m.opt = std::move(opt);
  m.services = liveServices(m.cli, m.opt);
  m.styles = std::make_shared<const Styles>(dashboardStyles(profile));
  m.startedAt = startedAt;
  m.now = startedAt;
  return m;
}

support::Status launch(Options opt, client::Client cli) {
  if (const auto why = whyNoDashboard()) return support::fail(support::ErrorKind::LocalIo, *why);
  // The program's loop reads the same clock: its ticks measure the uptime from here.
  Model m = newModel(std::move(opt), std::move(cli), style::detectProfile(STDOUT_FILENO), term::Clock::now());
  term::Program<Model> prog(m);
  // Written before the loop starts and only read afterwards. The background task keeps its own
  // copy; once the program has ended a post through it returns at once, so nothing here has to
  // wait for the agent or a request in flight.
  m.prog = prog.handle();
  return prog.run();
}

}  // namespace tideloom::tui
