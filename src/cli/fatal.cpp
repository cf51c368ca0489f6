#include "cli/fatal.hpp"

#include <cstdio>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/styles.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

void fatal(std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  const std::string line = errStyles().bad.render("✗") + " " + support::terminalSafe(message, true) + "\n";
  std::fputs(line.c_str(), stderr);
  // Threads may still run (a dashboard that failed mid-run): flush and leave without static
  // destructors, which could meet them.
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace tideloom::cli
