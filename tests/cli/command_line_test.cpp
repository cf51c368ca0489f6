// The command line in this process: a handler's failure comes back to main as a value, kind and
// status kept, and nothing is printed for it before main prints the one failure line.
#include "cli/command_line.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/failure_line.hpp"
#include "cli_fixture.hpp"
#include "env_guard.hpp"

namespace tideloom::cli {
namespace {

using support::ErrorKind;
using testing::EnvGuard;
using testing::FixtureServer;
using testing::reply;
using testing::TempDir;

// Runs the command line over `args` (the program's name put in front).
Ending runWith(std::vector<std::string> args) {
  args.insert(args.begin(), "tideloom");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return runCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineTest, HandlersReturnTheirEndingInsteadOfLeaving) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool configured;  // a node token in the environment
    int exitStatus;
    std::optional<ErrorKind> kind;  // the failure's, when there is one
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"report printed", {"status"}, true, 0, std::nullopt, 0, ""},
      {"server refused", {"jobs"}, true, 1, ErrorKind::HttpStatus, 503, "/api/node/jobs 503: down"},
      {"reply no document", {"rewards"}, true, 1, ErrorKind::Decode, 0, "json: empty document"},
      {"no token", {"pause"}, false, 1, ErrorKind::Refused, 0, "no node token — run: tideloom login --token <TOKEN>"},
      {"unknown help topic", {"help", "nosuch"}, false, 1, ErrorKind::Refused, 0, "unknown help topic \"nosuch\""},
      {"parser error", {"jobs", "--bogus"}, true, 1, std::nullopt, 0, ""},
      {"help", {"--help"}, false, 0, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    server.on("GET", "/api/node/me", reply(200, testing::kProfile));
    server.on("GET", "/api/node/jobs", reply(503, "down", "text/plain"));
    server.on("GET", "/api/node/rewards", reply(200, ""));
    const TempDir home;
    std::map<std::string, std::string> env = {{"HOME", home.path().string()}, {"SERVER_URL", server.url()}};
    if (c.configured) env["NODE_TOKEN"] = "tok";
    const EnvGuard guard(env);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const Ending ending = runWith(c.args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(ending.exitStatus, c.exitStatus);
    EXPECT_FALSE(ending.threadsMayRun);
    ASSERT_EQ(ending.failure.has_value(), c.kind.has_value());
    if (c.kind.has_value()) {
      EXPECT_EQ(ending.failure->kind, *c.kind);
      EXPECT_EQ(ending.failure->status, c.status);
      EXPECT_EQ(ending.failure->message, c.message);
      EXPECT_EQ(err, "") << "main prints the failure line";
    }
  }
}

TEST(FailureLineTest, OneTerminalSafeLineOnStandardError) {
  ::testing::internal::CaptureStderr();
  printFailure("GET /x 500: \x1b]0;owned\x07line one\nline two");
  // Not a terminal: no colour. The server's newline stays, its control characters do not.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "✗ GET /x 500: \xEF\xBF\xBD]0;owned\xEF\xBF\xBDline one\nline two\n");
}

}  // namespace
}  // namespace tideloom::cli
