// The one-shot report and account commands: one request, then the report or the error.
#include <cstdio>
#include <string>

#include "cli/reports.hpp"
#include "cli/setup.hpp"

namespace tideloom::cli {

namespace {

using support::Status;

Status print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return {};
}

Status printJson(const client::Json& doc) { return jsonDocument(doc).and_then(print); }

// The command's one request, made with the client of the settings.
template <class Call>
auto request(const Settings& settings, Call call) {
  return mustClient(settings).and_then([&call](const client::Client& cli) { return call(cli); });
}

}  // namespace

Status runProfile(const ReportFlags& flags, const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.me(); })
      .and_then([&flags](const client::Profile& p) {
        return flags.json ? printJson(profileJson(p)) : print(profileBox(p, outStyles()));
      });
}

Status runJobs(const ReportFlags& flags, const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.myJobs(); })
      .and_then([&flags](std::vector<client::Json>&& jobs) {
        return flags.json ? printJson(jobsJson(std::move(jobs))) : print(jobsTable(jobs, outStyles()));
      });
}

Status runRewards(const ReportFlags& flags, const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.myRewards(); })
      .and_then([&flags](client::Rewards&& rewards) {
        return flags.json ? printJson(rewardsJson(std::move(rewards))) : print(rewardsReport(rewards, outStyles()));
      });
}

// The status document is the profile's: scripts read one shape from both commands.
Status runStatus(const ReportFlags& flags, const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.me(); })
      .and_then([&flags](const client::Profile& p) {
        return flags.json ? printJson(profileJson(p)) : print(statusLine(p, outStyles()));
      });
}

Status runPause(const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.pause(); }).and_then([] {
    return print(outStyles().ok.render("✓") + " paused — run tideloom resume when ready\n");
  });
}

Status runResume(const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.resume(); }).and_then([] {
    return print(outStyles().ok.render("✓") + " resumed — run tideloom start to mine\n");
  });
}

}  // namespace tideloom::cli
