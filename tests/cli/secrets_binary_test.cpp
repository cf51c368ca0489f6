// Secrets through the built program: a server that quotes the token and the passwords back, a
// server URL and proxy settings with user information, a config file and a token file that
// others could read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "tok-LEAK-5150";
constexpr const char* kUrlPassword = "url-pw-5150";
constexpr const char* kProxyPassword = "proxy-pw-5150";

// Every file under `dir` but the settings file, which holds the token by design.
std::string filesBesidesConfig(const fs::path& dir, const fs::path& config) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path() != config) all += readFile(entry.path());
  }
  return all;
}

void expectNoSecret(const std::string& text, const std::string& where) {
  for (const std::string secret : {kToken, kUrlPassword, kProxyPassword, "url-pw%2D5150"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ":\n" << text;
  }
}

// The server echoed the token (and the passwords) in its error bodies; the URL carried a
// password: both reached the log, the failure lines and the "mining started" line.
TEST(SecretsBinaryTest, TokenAndPasswordsNeverLeaveInOutputOrFiles) {
  FixtureServer server;
  const std::string echo = std::string(R"({"error":"invalid node token )") + kToken + " for urluser:" + kUrlPassword +
                           " via proxy puser:" + kProxyPassword + R"("})";
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/api/node/me"},
                                                        {"POST", "/api/node/resume"},
                                                        {"POST", "/api/nodes/heartbeat"},
                                                        {"GET", "/api/nodes/jobs/pending"}}) {
    server.on(method, path, Reply::of(401, echo));
  }
  const std::string port = std::to_string(server.port());
  // The password percent-encoded in part, as a URL may carry it.
  const std::string url = "http://urluser:url-pw%2D5150@127.0.0.1:" + port;
  const std::map<std::string, std::string> env = {
      {"http_proxy", std::string("http://puser:") + kProxyPassword + "@127.0.0.1:9"},
      {"NO_PROXY", "127.0.0.1"},
  };
  TempDir home;
  const fs::path config = configIn(home);

  const auto login = runTideloom({"login", "--server", url, "--token", kToken}, home.path(), env);
  EXPECT_EQ(login.exitCode, 1);
  EXPECT_NE(login.err.find("invalid node token ***"), std::string::npos) << login.err;
  const auto status = runTideloom({"status"}, home.path(), env);
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_NE(status.err.find("invalid node token *** for urluser:*** via proxy puser:***"), std::string::npos)
      << status.err;

  std::vector<RunResult> runs;
  for (const std::string format : {"text", "json"}) {
    runs.push_back(runTideloomUntil({"run", "--log-format", format}, home.path(), env, [](const RunResult& r) {
      return r.out.find("heartbeat error") != std::string::npos;
    }));
    EXPECT_EQ(runs.back().exitCode, 0) << runs.back().err;
    EXPECT_NE(runs.back().out.find("mining started · "), std::string::npos) << runs.back().out;
    EXPECT_NE(runs.back().out.find("heartbeat error: token refused — run tideloom login"), std::string::npos)
        << runs.back().out;
    EXPECT_NE(runs.back().out.find("http://127.0.0.1:" + port), std::string::npos) << runs.back().out;
    EXPECT_EQ(runs.back().out.find("@127.0.0.1"), std::string::npos) << runs.back().out;
  }
  // The requests still carried the user information.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].header("Authorization").rfind("Basic ", 0), 0u);

  for (const RunResult* r : std::vector<const RunResult*>{&login, &status, &runs[0], &runs[1]}) {
    expectNoSecret(r->out, "standard output");
    expectNoSecret(r->err, "standard error");
  }
  expectNoSecret(filesBesidesConfig(home.path(), config), "the files written");
  struct stat st {};
  ASSERT_EQ(stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// login into an existing config file of mode 0644 left the token readable by everyone.
TEST_F(CliBinaryTest, LoginIntoWorldReadableConfigMakesItPrivate) {
  const fs::path file = configIn(home_);
  writeFile(file, savedFile(server_.url(), "tok-old", "box"));
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);  // owner and group must be kept
  }

  const auto r = runTideloom({"login", "--token", "tok-new", "--server", server_.url()}, home_.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "! " + file.string() +
                       " was readable by group or others (mode 0644): now 0600, as it holds the node token\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_NE(readFile(file).find("tok-new"), std::string::npos);
}

// A token file that others can read is used, with one warning, as ssh does for keys.
TEST_F(CliBinaryTest, LoginTokenFileReadableByOthersWarnsAndGoesOn) {
  const fs::path file = home_.path() / "token";
  writeFile(file, "tok-from-file\n");
  for (const mode_t mode : {0644, 0640, 0600}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    fs::remove(configIn(home_));
    const auto r = runTideloom({"login", "--server", server_.url(), "--token-file", file.string()}, home_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string warning = mode == 0600
                                    ? ""
                                    : "! token file " + file.string() + " is readable by group or others (mode 0" +
                                          (mode == 0644 ? "644" : "640") + "): keep it to its owner (chmod 600)\n";
    EXPECT_EQ(r.err, warning);
    EXPECT_NE(readFile(configIn(home_)).find("tok-from-file"), std::string::npos);
  }
}

}  // namespace
}  // namespace tideloom::testing
