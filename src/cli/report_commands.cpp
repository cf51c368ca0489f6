// The report commands (profile, jobs, rewards, status): one request, then the report, or with
// --json the document, or the error.
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/reports.hpp"
#include "cli/setup.hpp"
#include "support/json.hpp"

namespace tideloom::cli {

namespace {

using support::Status;

struct ReportOptions {
  bool json = false;  // one JSON document instead of the report
};

void bindReportFlags(CLI::App& sub, ReportOptions& options) {
  sub.add_flag("--json", options.json, "print one JSON document (the server's keys) instead of the report");
}

Status print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return {};
}

// The command's one request, made with the client of the settings.
template <class Call>
auto request(const Settings& settings, Call call) {
  return mustClient(settings).and_then([&call](const client::Client& cli) { return call(cli); });
}

Status runProfile(const ReportOptions& options, const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.me(); })
      .and_then([&options](const client::Profile& p) {
        return options.json ? writeProfileJson(p, stdout) : print(profileBox(p, outStyles()));
      });
}

// The lists stream: the table keeps the rows it shows, --json the encoded items (see ListDocument).
Status runJobs(const ReportOptions& options, const Settings& settings) {
  if (options.json) {
    ListDocument items;
    return request(settings, [&items](const client::Client& cli) { return cli.myJobs(items); }).and_then([&items] {
      return items.write(R"({"jobs":[)", stdout);
    });
  }
  FirstRows jobs;
  return request(settings, [&jobs](const client::Client& cli) { return cli.myJobs(jobs); }).and_then([&jobs] {
    return print(jobsTable(jobs.rows, jobs.total, outStyles()));
  });
}

Status runRewards(const ReportOptions& options, const Settings& settings) {
  if (options.json) {
    ListDocument items;
    return request(settings, [&items](const client::Client& cli) { return cli.myRewards(items); })
        .and_then([&items](double credits) {
          return items.write(R"({"credits":)" + support::json::encode(client::Json(credits)) + R"(,"rewards":[)",
                             stdout);
        });
  }
  FirstRows rewards;
  return request(settings, [&rewards](const client::Client& cli) { return cli.myRewards(rewards); })
      .and_then([&rewards](double credits) {
        return print(rewardsReport(client::Rewards{credits, std::move(rewards.rows)}, outStyles()));
      });
}

// The status document is the profile's: scripts read one shape from both commands.
Status runStatus(const ReportOptions& options, const Settings& settings) {
  return request(settings, [](const client::Client& cli) { return cli.me(); })
      .and_then([&options](const client::Profile& p) {
        return options.json ? writeProfileJson(p, stdout) : print(statusLine(p, outStyles()));
      });
}

// A report command: its --json flag, and `run` as its handler.
CommandPtr reportCommand(const CommandContext& context, const std::string& name, const std::string& help,
                         Status (*run)(const ReportOptions&, const Settings&)) {
  auto sub = newCommand(name, help);
  auto options = std::make_shared<ReportOptions>();
  bindReportFlags(*sub, *options);
  sub->callback([options, context, run] { context.endWith(run(*options, context.settings())); });
  return sub;
}

}  // namespace

CommandPtr profileCommand(const CommandContext& context) {
  auto sub = reportCommand(context, "profile", "Show node profile, level progress, credits", runProfile);
  sub->alias("me");
  sub->alias("whoami");
  return sub;
}

CommandPtr jobsCommand(const CommandContext& context) {
  return reportCommand(context, "jobs", "List recent jobs for this node", runJobs);
}

CommandPtr rewardsCommand(const CommandContext& context) {
  return reportCommand(context, "rewards", "Credits ledger for this node", runRewards);
}

CommandPtr statusCommand(const CommandContext& context) {
  return reportCommand(context, "status", "Quick online / credits / jobs snapshot", runStatus);
}

}  // namespace tideloom::cli
