#include "cli/failure_line.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/styles.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

void printFailure(std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  const std::string line = errStyles().bad.render("✗") + " " + support::terminalSafe(message, true) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace tideloom::cli
