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

// The command's one request, made with the client of the loaded settings.
template <class Call>
auto request(Call call) {
  return mustClient().and_then([&call](const client::Client& cli) { return call(cli); });
}

}  // namespace

Status runProfile(const ReportFlags& flags) {
  return request([](const client::Client& cli) { return cli.me(); }).and_then([&flags](const client::Profile& p) {
    return flags.json ? printJson(profileJson(p)) : print(profileBox(p, outStyles()));
  });
}

// The lists stream: the table keeps the rows it shows, --json the encoded items (see ListDocument).
Status runJobs(const ReportFlags& flags) {
  if (flags.json) {
    ListDocument items;
    return request([&items](const client::Client& cli) { return cli.myJobs(items); }).and_then([&items] {
      return items.write(R"({"jobs":[)", stdout);
    });
  }
  FirstRows jobs;
  return request([&jobs](const client::Client& cli) { return cli.myJobs(jobs); }).and_then([&jobs] {
    return print(jobsTable(jobs.rows, jobs.total, outStyles()));
  });
}

Status runRewards(const ReportFlags& flags) {
  if (flags.json) {
    ListDocument items;
    return request([&items](const client::Client& cli) { return cli.myRewards(items); })
        .and_then([&items](double credits) {
          return items.write(R"({"credits":)" + support::json::encode(client::Json(credits)) + R"(,"rewards":[)",
                             stdout);
        });
  }
  FirstRows rewards;
  return request([&rewards](const client::Client& cli) { return cli.myRewards(rewards); })
      .and_then([&rewards](double credits) {
        return print(rewardsReport(client::Rewards{credits, std::move(rewards.rows)}, outStyles()));
      });
}

// The status document is the profile's: scripts read one shape from both commands.
Status runStatus(const ReportFlags& flags) {
  return request([](const client::Client& cli) { return cli.me(); }).and_then([&flags](const client::Profile& p) {
    return flags.json ? printJson(profileJson(p)) : print(statusLine(p, outStyles()));
  });
}

Status runPause() {
  return request([](const client::Client& cli) { return cli.pause(); }).and_then([] {
    return print(outStyles().ok.render("✓") + " paused — run tideloom resume when ready\n");
  });
}

Status runResume() {
  return request([](const client::Client& cli) { return cli.resume(); }).and_then([] {
    return print(outStyles().ok.render("✓") + " resumed — run tideloom start to mine\n");
  });
}

}  // namespace tideloom::cli
