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

void printJson(const client::Json& doc) { print(orFatal(jsonDocument(doc))); }

}  // namespace

void runProfile(const ReportFlags& flags) {
  const client::Profile profile = orFatal(mustClient().me());
  if (flags.json) {
    printJson(profileJson(profile));
  } else {
    print(profileBox(profile, outStyles()));
  }
}

void runJobs(const ReportFlags& flags) {
  auto jobs = orFatal(mustClient().myJobs());
  if (flags.json) {
    printJson(jobsJson(std::move(jobs)));
  } else {
    print(jobsTable(jobs, outStyles()));
  }
}

void runRewards(const ReportFlags& flags) {
  auto rewards = orFatal(mustClient().myRewards());
  if (flags.json) {
    printJson(rewardsJson(std::move(rewards)));
  } else {
    print(rewardsReport(rewards, outStyles()));
  }
}

// The status document is the profile's: scripts read one shape from both commands.
void runStatus(const ReportFlags& flags) {
  const client::Profile profile = orFatal(mustClient().me());
  if (flags.json) {
    printJson(profileJson(profile));
  } else {
    print(statusLine(profile, outStyles()));
  }
}

void runPause() {
  orFatal(mustClient().pause());
  print(outStyles().ok.render("✓") + " paused — run tideloom resume when ready\n");
}

void runResume() {
  orFatal(mustClient().resume());
  print(outStyles().ok.render("✓") + " resumed — run tideloom start to mine\n");
}

}  // namespace tideloom::cli
