#include "cli/failure_line.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/styles.hpp"
#include "service/journald.hpp"
#include "support/secrets.hpp"

namespace tideloom::cli {

void printFailure(std::string_view message) {
  std::cout.flush();
  std::fflush(stdout);
  // Under journald the line is an error (priority 3), so that `journalctl -p err` shows why a
  // service stopped.
  const char* journalStream = std::getenv("JOURNAL_STREAM");
  const bool journald = service::journaldReads(STDERR_FILENO, journalStream != nullptr ? journalStream : "");
  std::string text = support::secrets::maskedSafe(message, true);
  if (journald) {
    // journald makes a record of each line: every one of them is part of the error.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 4)) text.insert(at + 1, "<3>");
  }
  const std::string line = std::string(journald ? "<3>" : "") + errStyles().bad.render("✗") + " " + text + "\n";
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
