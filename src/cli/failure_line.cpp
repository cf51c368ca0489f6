#include "cli/failure_line.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/styles.hpp"
#include "support/secrets.hpp"

namespace tideloom::cli {

void printFailure(std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  const std::string text = support::secrets::maskedSafe(message, true);
  const std::string line = errStyles().bad.render("✗") + " " + text + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void printNotice(std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  const std::string line = errStyles().value.render("!") + " " + support::secrets::maskedSafe(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace tideloom::cli
