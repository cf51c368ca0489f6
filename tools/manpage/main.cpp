// tideloom-manpage: writes tideloom(1) to standard output; the build runs it.
#include <cstdio>

#include <CLI/CLI.hpp>

#include "cli/man_page.hpp"
#include "cli/tree.hpp"

int main() {
  tideloom::cli::Ending unused;  // no handler runs
  const auto app = tideloom::cli::buildApp(unused);
  const std::string page = tideloom::cli::manPage(*app);
  return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
