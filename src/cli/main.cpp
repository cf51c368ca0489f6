// tideloom: gathers the arguments and hands them to the command tree.
#include <exception>

#include <CLI/CLI.hpp>

#include "cli/arguments.hpp"
#include "cli/fatal.hpp"
#include "cli/tree.hpp"

int main(int argc, char** argv) {
  auto app = tideloom::cli::buildApp();
  try {
    app->parse(tideloom::cli::prepareArgs(*app, argc, argv));
  } catch (const CLI::ParseError& e) {
    // Help and --version end well; every parser error is exit status 1.
    return app->exit(e) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    tideloom::cli::fatal(e.what());
  }
  return 0;
}
