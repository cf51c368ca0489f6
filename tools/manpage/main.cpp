// tideloom-manpage DATE: writes tideloom(1) to standard output; the build runs it. The page is
// dated by SOURCE_DATE_EPOCH when that is set (reproducible builds), else by DATE, the version's
// date (YYYY-MM-DD); never by the day of the build.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/man_page.hpp"
#include "cli/tree.hpp"

namespace {

// The UTC day of SOURCE_DATE_EPOCH, or "" when it is unset or not a count of seconds.
std::string sourceDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return "";
  char* end = nullptr;
  const long long seconds = std::strtoll(epoch, &end, 10);
  if (*end != '\0' || seconds < 0) return "";
  const auto time = static_cast<std::time_t>(seconds);
  std::tm day{};
  char text[16];
  if (gmtime_r(&time, &day) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &day) == 0) return "";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string date = sourceDate();
  if (date.empty() && argc > 1) date = argv[1];
  if (date.empty()) {
    std::fputs("usage: tideloom-manpage YYYY-MM-DD (or SOURCE_DATE_EPOCH set)\n", stderr);
    return 2;
  }
  tideloom::cli::Ending unused;  // no handler runs
  const auto app = tideloom::cli::buildApp(unused);
  const std::string page = tideloom::cli::manPage(*app, date);
  return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
