// `tideloom pause` and `tideloom resume`: one request, then the confirmation or the error.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/setup.hpp"
#include "cli/styles.hpp"

namespace tideloom::cli {

namespace {

using support::Status;

// The confirmation on standard output.
Status confirm(const std::string& text) {
  std::fputs((outStyles().ok.render("✓") + " " + text + "\n").c_str(), stdout);
  return {};
}

// Each step runs only if the one before it succeeded: without a client no request is made, and
// after a failed request nothing is confirmed. The first error is returned as it is and reaches
// endWith().
Status runPause(const Settings& settings) {
  return mustClient(settings).and_then([](const client::Client& cli) { return cli.pause(); }).and_then([] {
    return confirm("paused — run tideloom resume when ready");
  });
}

Status runResume(const Settings& settings) {
  return mustClient(settings).and_then([](const client::Client& cli) { return cli.resume(); }).and_then([] {
    return confirm("resumed — run tideloom start to mine");
  });
}

}  // namespace

CommandPtr pauseCommand(const CommandContext& context) {
  auto sub = newCommand("pause", "Pause sharing (no new jobs)");
  // The callback runs after this function has returned, so it holds its own copy of the context.
  // The settings are asked for only then, as no flag has been parsed while the commands are being
  // built.
  sub->callback([context] { context.endWith(runPause(context.settings())); });
  return sub;
}

CommandPtr resumeCommand(const CommandContext& context) {
  auto sub = newCommand("resume", "Resume sharing");
  sub->callback([context] { context.endWith(runResume(context.settings())); });
  return sub;
}

}  // namespace tideloom::cli
