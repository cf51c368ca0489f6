// Every flag through the built program, as "--flag value" and as "--flag=value", and the faults
// the parser had with empty values, "--" and repeated flags.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;

class CliFlagsTest : public CliBinaryTest {
 protected:
  // A settings file outside the default location, for --config.
  fs::path otherConfig(const std::string& token) {
    const fs::path path = home_.path() / "elsewhere" / "node.json";
    writeFile(path, savedFile(server_.url(), token, "other"));
    return path;
  }
};

// "--flag value" and "--flag=value" mean the same for every flag that takes a value.
TEST_F(CliFlagsTest, EveryFlagInBothSpellings) {
  const std::string url = server_.url();
  writeFile(home_.path() / "token.txt", "tok-from-file\n");
  struct Case {
    std::string name;
    std::string flag;
    std::string value;
    std::vector<std::string> before;  // words before the flag
    std::vector<std::string> after;   // words after its value
    std::string sentToken;            // X-Node-Token of the one request, "" for none
    std::string savedToken;           // token in the default config file, "" for no file
  };
  const fs::path other = otherConfig("tok-other");
  const Case cases[] = {
      {"login --token", "--token", "tok-A", {"login"}, {"--server", url}, "tok-A", "tok-A"},
      {"login --server", "--server", url, {"login", "--token", "tok-B"}, {}, "tok-B", "tok-B"},
      {"login --name", "--name", "box", {"login", "--token", "tok-C", "--server", url}, {}, "tok-C", "tok-C"},
      {"login --token-file",
       "--token-file",
       (home_.path() / "token.txt").string(),
       {"login", "--server", url},
       {},
       "tok-from-file",
       "tok-from-file"},
      {"--config before the command", "--config", other.string(), {}, {"status"}, "tok-other", ""},
      {"--config after the command", "--config", other.string(), {"jobs"}, {}, "tok-other", ""},
  };
  for (const auto& c : cases) {
    for (const bool joined : {false, true}) {
      SCOPED_TRACE(c.name + (joined ? " (joined)" : " (separate)"));
      fs::remove(configIn(home_));
      server_.clear();
      std::vector<std::string> args = c.before;
      if (joined) {
        args.push_back(c.flag + "=" + c.value);
      } else {
        args.insert(args.end(), {c.flag, c.value});
      }
      args.insert(args.end(), c.after.begin(), c.after.end());
      const auto r = runTideloom(args, home_.path());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      const auto reqs = server_.requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].header("X-Node-Token"), c.sentToken);
      if (c.savedToken.empty()) {
        EXPECT_FALSE(fs::exists(configIn(home_)));
      } else {
        EXPECT_NE(readFile(configIn(home_)).find("\"node_token\": \"" + c.savedToken + "\""), std::string::npos);
      }
      if (c.flag == "--name") {
        EXPECT_NE(readFile(configIn(home_)).find("\"node_name\": \"box\""), std::string::npos);
      }
    }
  }

  // start --interval: parsed in both spellings (the dashboard then needs a terminal).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"start", "--interval", "5s"}, std::vector<std::string>{"start", "--interval=5s"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = runConfigured(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("✗ the dashboard needs a terminal", 0), 0u) << r.err;
  }
}

// --config works on every command that reads the settings; the first run and login save there.
TEST_F(CliFlagsTest, ConfigOnEveryCommand) {
  const fs::path other = otherConfig("tok-other");
  for (const std::string cmd : {"profile", "me", "whoami", "jobs", "rewards", "status", "pause", "resume", "login"}) {
    SCOPED_TRACE(cmd);
    server_.clear();
    std::vector<std::string> args = {cmd, "--config", other.string()};
    if (cmd == "login") args.insert(args.end(), {"--server", server_.url()});  // else the default URL
    const auto r = runTideloom(args, home_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("X-Node-Token"), "tok-other");
  }
  // start (and the bare command) find the token there and ask nothing.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"start", "--config", other.string()},
                                               std::vector<std::string>{"--config", other.string()}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = runTideloom(args, home_.path());
    EXPECT_EQ(r.out.find("first run"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("✗ the dashboard needs a terminal", 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(configIn(home_)));

  // The first run saves to the named file, created with a private directory.
  const fs::path fresh = home_.path() / "svc" / "state" / "config.json";
  const auto r =
      runTideloom({"start", "--config", fresh.string()}, home_.path(), {}, server_.url() + "\ntok-fresh\nbox\n");
  EXPECT_NE(r.out.find("✓ saved " + fresh.string()), std::string::npos) << r.out;
  EXPECT_EQ(readFile(fresh), savedFile(server_.url(), "tok-fresh", "box"));
  EXPECT_EQ(fs::status(fresh.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(configIn(home_)));
}

// TIDELOOM_CONFIG names the file as --config does; --config wins over it; both win over APPDATA.
TEST_F(CliFlagsTest, ConfigFromTheEnvironment) {
  const fs::path other = otherConfig("tok-other");
  const fs::path envFile = home_.path() / "env" / "config.json";
  writeFile(envFile, savedFile(server_.url(), "tok-env", "env"));
  const std::map<std::string, std::string> env = {{"TIDELOOM_CONFIG", envFile.string()},
                                                  {"APPDATA", (home_.path() / "appdata").string()}};
  auto r = runTideloom({"status"}, home_.path(), env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = runTideloom({"status", "--config", other.string()}, home_.path(), env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("X-Node-Token"), "tok-env");
  EXPECT_EQ(reqs[1].header("X-Node-Token"), "tok-other");

  // login saves to it and says so.
  r = runTideloom({"login", "--token", "tok-new", "--server", server_.url()}, home_.path(),
                  {{"TIDELOOM_CONFIG", envFile.string()}});
  EXPECT_EQ(r.out, "✓ logged in as attic-box\n  config " + envFile.string() + "\n");
  EXPECT_NE(readFile(envFile).find("tok-new"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_.path() / "appdata"));
}

// "login --server= --token=new" saved "--token=new" as the server URL, and "--token=" took the
// next word as the token: an explicitly empty value is an empty value.
TEST_F(CliFlagsTest, EmptyJoinedValueNeverSwallowsTheNextWord) {
  const std::string url = server_.url();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string saved;
  };
  const Case cases[] = {
      {"--server= keeps the loaded URL", {"login", "--server=", "--token=new"}, savedFile(url, "new", "old", false)},
      {"--token= keeps the loaded token",
       {"login", "--token=", "--server=" + url + "/"},
       savedFile(url + "/", "tok-file", "old", false)},
      {"--name= keeps the loaded name",
       {"login", "--name=", "--server=" + url},
       savedFile(url, "tok-file", "old", false)},
      {"--config= is the default file",
       {"--config=", "login", "--server", url},
       savedFile(url, "tok-file", "old", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(configIn(home_), savedFile(url, "tok-file", "old", false));
    const auto r = runTideloom(c.args, home_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(configIn(home_)), c.saved);
  }
  // At the end of the line: an empty interval, not a missing value.
  const auto r = runConfigured({"start", "--interval="});
  EXPECT_EQ(r.err.rfind("✗ the dashboard needs a terminal", 0), 0u) << r.err;
}

// "tideloom -- pause" opened the dashboard and sent a resume.
TEST_F(CliFlagsTest, DoubleDashNeverReachesTheDashboard) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--", "pause"}, std::vector<std::string>{"--", "--help"},
        std::vector<std::string>{"--config", "x.json", "--", "status"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = runConfigured(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("not expected: " + args.back()), std::string::npos) << r.err;
  }
  EXPECT_TRUE(server_.requests().empty());
  // After the command word, "--" ends its flags as usual: the words are ignored.
  const auto r = runConfigured({"pause", "--", "resume"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/api/node/pause");
}

// A repeated flag was a parser error; the last one wins.
TEST_F(CliFlagsTest, RepeatedFlagLastOneWins) {
  const std::string url = server_.url();
  const fs::path other = otherConfig("tok-other");
  auto r = runTideloom({"login", "--token", "a", "--server", "http://unused.invalid", "--token=b", "--server", url},
                       home_.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string saved = readFile(configIn(home_));
  EXPECT_NE(saved.find("\"server_url\": \"" + url + "\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"node_token\": \"b\""), std::string::npos) << saved;

  r = runTideloom(
      {"--config", "/nonexistent/a.json", "status", "--config", "/nonexistent/b.json", "--config", other.string()},
      home_.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;

  r = runConfigured({"jobs", "--json", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"jobs\":", 0), 0u) << r.out;

  r = runConfigured({"start", "--interval", "5s", "--interval", "10s"});
  EXPECT_EQ(r.err.rfind("✗ the dashboard needs a terminal", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tideloom::testing
