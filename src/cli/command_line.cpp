/*
 * Takes one command line from argv to an Ending: the tree is built, the arguments are prepared
 * against it, and the parse runs the chosen handler. The tree gets the ending by reference, so a
 * handler's error is found there after the parse.
 */
#include "cli/command_line.hpp"

#include <exception>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/arguments.hpp"
#include "cli/tree.hpp"

namespace tideloom::cli {

Ending runCommandLine(int argc, const char* const* argv) {
  Ending ending;
  const auto app = buildApp(ending);
  PreparedArgs prepared = prepareArgs(*app, argc, argv);
  if (!prepared.refused.empty()) {
    ending.exitStatus = app->exit(CLI::ExtrasError(app->get_name(), std::move(prepared.refused))) == 0 ? 0 : 1;
    return ending;
  }
  try {
    app->parse(std::move(prepared.args));
  } catch (const CLI::ParseError& e) {
    // Help and --version end well; every parser error is exit status 1.
    ending.exitStatus = app->exit(e) == 0 ? 0 : 1;
    return ending;
  } catch (const std::exception& e) {
    // ParseError is a std::exception too, so its handler has to come first.
    ending.failure = support::Error{support::ErrorKind::LocalIo, 0, e.what()};
  }
  if (ending.failure.has_value()) ending.exitStatus = ending.failureStatus;
  return ending;
}

}  // namespace tideloom::cli
