#include "cli/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/styles.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

void fatal(std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  const std::string line =
      errStyles().bad.render("✗") + " " + support::terminalSafe(message, true) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace tideloom::cli
