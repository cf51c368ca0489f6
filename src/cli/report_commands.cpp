// The one-shot report and account commands: one request, then the report or one failure line.
#include <cstdio>
#include <string>

#include "cli/fatal.hpp"
#include "cli/reports.hpp"
#include "cli/setup.hpp"

namespace tideloom::cli {

namespace {

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

template <class T>
T orFatal(client::Result<T> result) {
  if (!result.has_value()) fatal(result.error().message);
  return std::move(*result);
}

void orFatal(const client::Status& status) {
  if (!status.has_value()) fatal(status.error().message);
}

}  // namespace

void runProfile() { print(profileBox(orFatal(mustClient().Me()), outStyles())); }

void runJobs() { print(jobsTable(orFatal(mustClient().MyJobs()), outStyles())); }

void runRewards() { print(rewardsReport(orFatal(mustClient().MyRewards()), outStyles())); }

void runStatus() { print(statusLine(orFatal(mustClient().Me()), outStyles())); }

void runPause() {
  orFatal(mustClient().Pause());
  print(outStyles().ok.render("✓") + " paused — run tideloom resume when ready\n");
}

void runResume() {
  orFatal(mustClient().Resume());
  print(outStyles().ok.render("✓") + " resumed — run tideloom start to mine\n");
}

}  // namespace tideloom::cli
