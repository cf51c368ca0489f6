// The built program end to end: exit statuses, standard output and error, the wire, the file.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_info.hpp"
#include "cli_fixture.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;

// Each run has a token and a reachable server, so a command line that got past the parser would
// show up as a request. Standard output must stay empty, because the complaint belongs on standard
// error.
TEST_F(CliBinaryTest, ParserErrorsExitOneWithAPointerToHelp) {
  // The list mixes unknown names with flags that lack a value or stand in the wrong place:
  // --interval is refused without a subcommand, and status refuses the --token that login takes.
  // Both spellings of an unknown flag, --x and --x=1, have to fail.
  const std::vector<std::vector<std::string>> cases = {
      {"--interval", "5s"},
      {"bogus"},
      {"jobs", "--x"},
      {"jobs", "--x=1"},
      {"login", "--token"},
      {"start", "--interval"},
      {"completion"},
      {"completion", "tcsh"},
      {"-z"},
      {"status", "--token", "t"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = runConfigured(args);
    EXPECT_EQ(r.exitCode, 1);
    // Just the pointer to --help is matched, so the parser's own wording can change without
    // breaking the test.
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The server is not cleared between runs, so this one check covers all ten command lines.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(configIn(home_)));
}

// Help is checked as a sequence of fragments and not as a whole text: padding and added lines are
// free, the order of the entries is fixed. An alias reaches the page of its command, as help
// whoami does for profile.
TEST_F(CliBinaryTest, HelpVersionAndUnknownTopic) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inOrder;  // texts that appear in this order on standard output
  };
  const Case cases[] = {
      {{"--version"}, {std::string("tideloom ") + build::kVersion}},
      {{"--help"},
       {"TideLoom miner — double-click / run to open the live dashboard",
        "Like other miners: run the exe/binary and get a live TUI with jobs, rewards, XP, and credits. "
        "Subcommands still available for scripts.",
        "completion", "help", "jobs", "List recent jobs for this node", "login", "pause", "profile (me, whoami)",
        "Show node profile, level progress, credits", "resume", "rewards", "start", "status"}},
      {{"help"}, {"Like other miners", "jobs", "login"}},
      {{"help", "jobs"}, {"List recent jobs for this node"}},
      {{"help", "whoami"}, {"Show node profile, level progress, credits"}},
      {{"jobs", "-h"}, {"List recent jobs for this node"}},
      {{"login", "--help"},
       {"Save server URL + node token to ~/.config/tideloom/", "--token", "node authentication token", "--server",
        build::kDefaultServerUrl, "API base URL", "--name", "display name (local)"}},
      {{"start", "--help"}, {"--interval", "heartbeat interval (default 30s)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = runConfigured(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Byte offset just past the last match. In the case for plain help, the search for "jobs"
    // starts behind "Like other miners", so an earlier mention cannot satisfy it.
    size_t at = 0;
    for (const auto& text : c.inOrder) {
      const size_t found = r.out.find(text, at);
      EXPECT_NE(found, std::string::npos) << "missing in order: " << text << "\n" << r.out;
      // After a miss the offset stays put, so the later texts are still searched for and reported
      // in the same run.
      if (found != std::string::npos) at = found + text.size();
    }
  }
  // An unknown topic fails with its own exact line, without the pointer to --help that parser
  // errors carry.
  const auto unknown = runConfigured({"help", "bogus"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "✗ unknown help topic \"bogus\"\n");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CliBinaryTest, ReportsAliasesAndExtraWords) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string firstLine;
  };
  // The status line follows from kProfile: credits 1.25 print with six decimals, jobs shows
  // jobs_completed (7) and not jobs_total (8), and 1536 verified bytes divided by 1024 give 1.50
  // KiB. Extra words are ignored, and behind a bare -- even --x is a word and no longer an unknown
  // flag.
  const Case cases[] = {
      {{"profile"}, "/api/node/me", "╭"},
      {{"me"}, "/api/node/me", "╭"},
      {{"whoami", "extra", "words"}, "/api/node/me", "╭"},
      {{"status"}, "/api/node/me", "● attic-box · ONLINE/ENABLED · credits 1.250000 · jobs 7 · 1.50 KiB"},
      {{"jobs", "extra"}, "/api/node/jobs", "JOBS"},
      {{"rewards", "--", "--x"}, "/api/node/rewards", "REWARDS"},
      {{"pause"}, "/api/node/pause", "✓ paused — run tideloom resume when ready"},
      {{"resume", "now"}, "/api/node/resume", "✓ resumed — run tideloom start to mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Forgets the previous case's requests, so the count of one below belongs to this run. The
    // scripted replies must survive the clear, as the later cases still depend on them.
    server_.clear();
    const auto r = runConfigured(c.args, "tok-report");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compares a prefix of the first output line, counted in bytes: the output is cut at the first
    // newline, then to the length of the expected text. The box corner is three bytes in UTF-8, so
    // for a profile those three are compared. Without a newline, find gives npos and the whole
    // output is taken.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).substr(0, c.firstLine.size()), c.firstLine) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find("tok-report"), std::string::npos);
    const auto reqs = server_.requests();
    // An ASSERT, because the lines below index reqs[0]. Exactly one request also rules out a retry
    // or an extra profile lookup.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, c.path);  // trailing "/" of the server URL stripped
    EXPECT_EQ(reqs[0].header("X-Node-Token"), "tok-report");
  }
  // Settings taken from the environment serve the run and are not written to disk.
  EXPECT_FALSE(fs::exists(configIn(home_)));
}

TEST_F(CliBinaryTest, ServerTextIsNeverPrintedRaw) {
  server_.on("GET", "/api/node/me",
             reply(200, R"({"name":"\u001b]0;pwned\u0007x","online_state":"\u009b2J","enabled_state":"E"})"));
  server_.on("POST", "/api/node/pause", reply(500, "boom\x1b[2J\nline two\n", "text/plain"));
  for (const char* cmd : {"profile", "status"}) {
    SCOPED_TRACE(cmd);
    const auto r = runConfigured({cmd});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    // U+009B is encoded as the two bytes C2 9B, which the search for ESC above would not find.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
    // U+FFFD takes the place of each control character while the printable rest stays, so this
    // also proves that the name was printed at all.
    EXPECT_NE(r.out.find("\uFFFD]0;pwned\uFFFDx"), std::string::npos) << r.out;
  }
  // A failing action prints only the failure line, the body made safe with its newlines kept.
  const auto r = runConfigured({"pause"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // The body's own last newline is kept and the failure line adds another, hence two at the end.
  EXPECT_EQ(r.err, "✗ /api/node/pause 500: boom\uFFFD[2J\nline two\n\n");
}

TEST_F(CliBinaryTest, FailingRequestsEndInOneLine) {
  server_.on("GET", "/api/node/jobs", reply(404, "no such node\n", "text/plain"));
  // A cut-off array under status 200: the failure has to come from decoding, not from the status.
  server_.on("GET", "/api/node/rewards", reply(200, "[1,2"));
  auto r = runConfigured({"jobs"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ /api/node/jobs 404: no such node\n\n");
  r = runConfigured({"rewards"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // rfind from position 0 tests for a prefix; the decoder's wording after the mark is left open.
  EXPECT_EQ(r.err.rfind("✗ ", 0), 0u) << r.err;
}

TEST_F(CliBinaryTest, NoTokenSendsNothingAndAsksNothing) {
  for (const char* cmd : {"status", "profile", "jobs", "rewards", "pause", "resume"}) {
    SCOPED_TRACE(cmd);
    // A token waits on standard input and the server is reachable, so a command that asked for a
    // token could go on and send a request. The exact error and the empty output show that it
    // stops before either.
    const auto r = runTideloom({cmd}, home_.path(), {{"SERVER_URL", server_.url()}}, "typed-token\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ no node token — run: tideloom login --token <TOKEN>\n");
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(configIn(home_)));
}

TEST_F(CliBinaryTest, Login) {
  const std::string url = server_.url();
  // The node name expected when neither flag, file nor environment gives one. The buffer is zeroed
  // and one byte is held back, so the text stays terminated even if a long name is cut; a failed
  // call or an empty name gives "node".
  const std::string host = [] {
    char buf[256] = {};
    return gethostname(buf, sizeof buf - 1) == 0 && buf[0] ? std::string(buf) : std::string("node");
  }();
  struct Case {
    std::string name;
    std::string file;  // "" for none
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string sentToken;
    std::string saved;
  };
  const Case cases[] = {
      {"token and server flags, no file",
       "",
       {"login", "--token", "tok-A", "--server", url},
       {},
       "tok-A",
       savedFile(url, "tok-A", host)},
      {"joined flag values and environment",
       "",
       {"login", "--token=tok-B", "--server=" + url + "///", "--name=a&b"},
       {{"HEARTBEAT_INTERVAL", "45s"}},
       "tok-B",
       savedFile(url + "///", "tok-B", "a\\u0026b", true, "45s")},
      {"name from the environment",
       "",
       {"login", "--token", "tok-C", "--server", url},
       {{"NODE_NAME", "envbox"}},
       "tok-C",
       savedFile(url, "tok-C", "envbox")},
      {"token from the file, enabled false kept",
       savedFile("http://old", "tok-file", "old", false, "2m"),
       {"login", "--server", url, "extra"},
       {},
       "tok-file",
       savedFile(url, "tok-file", "old", false, "2m")},
      {"empty --server keeps the loaded URL",
       "",
       {"login", "--token", "tok-D", "--server", ""},
       {{"SERVER_URL", url + "/"}},
       "tok-D",
       savedFile(url + "/", "tok-D", host)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, or the file saved by one login would supply the token and name of
    // the next.
    TempDir home;
    if (!c.file.empty()) {
      writeFile(configIn(home), c.file);
      // Owner-only access, because saving over a file that others can read yields a notice, and
      // this test expects nothing on standard error.
      fs::permissions(configIn(home), fs::perms::owner_read | fs::perms::owner_write);
    }
    server_.clear();
    const auto r = runTideloom(c.args, home.path(), c.env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The greeting shows the name in the server's profile, which is attic-box whatever node_name
    // is saved.
    EXPECT_EQ(r.out, "✓ logged in as attic-box\n  config " + configIn(home).string() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(configIn(home)), c.saved);
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/api/node/me");
    EXPECT_EQ(reqs[0].header("X-Node-Token"), c.sentToken);
  }
}

TEST_F(CliBinaryTest, LoginFailures) {
  const std::string url = server_.url();
  {
    SCOPED_TRACE("no token anywhere");
    const auto r = runTideloom({"login", "--server", url}, home_.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "✗ --token required (from Admin → Nodes → Register)\n");
    // The blocks share home_, so this check has to run before the next block, which leaves a file
    // there.
    EXPECT_FALSE(fs::exists(configIn(home_)));
  }
  {
    SCOPED_TRACE("profile refused: the file stays saved");
    server_.on("GET", "/api/node/me", reply(401, "bad token", "text/plain"));
    const auto r = runTideloom({"login", "--token", "tok-secret", "--server", url}, home_.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ token saved but profile failed: /api/node/me 401: bad token\n");
    // Saving comes before the profile check, so a refused token is still in the file afterwards.
    EXPECT_NE(readFile(configIn(home_)).find("tok-secret"), std::string::npos);
  }
  {
    SCOPED_TRACE("directory cannot be made");
    TempDir other;
    // A regular file where the .config directory belongs makes creating the directory fail, for
    // root as well.
    writeFile(other.path() / ".config", "");
    const auto r = runTideloom({"login", "--token", "tok-secret", "--server", url}, other.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("✗ mkdir ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("tok-secret"), std::string::npos);
  }
}

TEST_F(CliBinaryTest, FirstRunThroughAPipe) {
  const std::string url = server_.url();
  // The two prompts run together because piped answers are not echoed, so no line break appears
  // between them. The name prompt is checked apart from this text, as its default depends on the
  // host or NODE_NAME.
  const std::string intro = std::string("TIDELOOM MINER — first run\nGet a node token from ") +
                            build::kDefaultServerUrl + "/signup → Nodes\n\nServer URL [" + build::kDefaultServerUrl +
                            "]: Node token: ";
  struct Case {
    std::string name;
    std::string input;
    std::map<std::string, std::string> env;
    std::string saved;
  };
  // Blanks are trimmed at the ends alone: "my box" keeps its inner space. The last case uses the
  // UTF-8 bytes of the no-break space (C2 A0), em space (E2 80 83) and ideographic space (E3 80
  // 80), which a trim that knows just ASCII would leave in the token.
  const Case cases[] = {
      {"three answers with blanks around them",
       "  " + url + "/  \n\ttok-first \n  my box \n",
       {},
       savedFile(url + "/", "tok-first", "my box")},
      {"empty name answer keeps the loaded name, interval from the environment",
       url + "\ntok-first\n\n",
       {{"NODE_NAME", "envbox"}, {"HEARTBEAT_INTERVAL", "45s"}},
       savedFile(url, "tok-first", "envbox", true, "45s")},
      {"last answer without a line break",
       url + "\ntok-first\nlast",
       {{"NODE_NAME", "envbox"}},
       savedFile(url, "tok-first", "last")},
      // A token pasted from a web page was saved with its no-break and em spaces.
      {"Unicode white space trimmed",
       "\xC2\xA0" + url + "\n\xC2\xA0tok-first\xE2\x80\x83\n\xE3\x80\x80my box\xC2\xA0\n",
       {},
       savedFile(url, "tok-first", "my box")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    server_.clear();
    const auto r = runTideloom({}, home.path(), c.env, c.input);
    const std::string name = c.env.count("NODE_NAME") ? c.env.at("NODE_NAME") : "";
    EXPECT_EQ(r.out.substr(0, intro.size()), intro);
    const std::string saved = "✓ saved " + configIn(home).string() + "\n\n";
    EXPECT_NE(r.out.find("Node name ["), std::string::npos) << r.out;
    // The saved line follows the name prompt directly, so no fourth question was asked.
    EXPECT_NE(r.out.find("]: " + saved), std::string::npos) << r.out;
    EXPECT_EQ(readFile(configIn(home)), c.saved);
    const auto reqs = server_.requests("/api/node/me");
    // A lower bound, since the program goes on running after the questions and may ask for the
    // profile again.
    ASSERT_GE(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/api/node/me");  // the saved "/" is not sent
    EXPECT_EQ(reqs[0].header("X-Node-Token"), "tok-first");
    EXPECT_EQ(r.out.find("tok-first"), std::string::npos);
    EXPECT_EQ(r.err.find("tok-first"), std::string::npos);
  }
}

TEST_F(CliBinaryTest, FirstRunFailures) {
  const std::string url = server_.url();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
    bool saved;
  };
  // The first two cases stop before anything is written. End of input counts as an empty answer to
  // the server question, so the token prompt still appears and the missing token is what fails.
  // The third case saves first and is then refused, as with login.
  const Case cases[] = {
      {"end of input at once", {}, "", "✗ token required\n", false},
      {"empty token answer", {"start"}, url + "\n\nname\n", "✗ token required\n", false},
      {"rejected token",
       {"start", "--interval", "5s"},
       url + "\nbad-tok\nbox\n",
       "✗ login check failed: /api/node/me 401: nope\n",
       true},
  };
  server_.on("GET", "/api/node/me", reply(401, "nope", "text/plain"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const auto r = runTideloom(c.args, home.path(), {{"SERVER_URL", url}}, c.input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Node token: "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fs::exists(configIn(home)), c.saved);
    if (c.saved) {
      // Once a token is saved the questions no longer appear, even for a rejected one.
      const auto again = runTideloom({}, home.path(), {{"SERVER_URL", url}}, "");
      EXPECT_EQ(again.out.find("first run"), std::string::npos) << again.out;
    }
  }
}

}  // namespace
}  // namespace tideloom::testing
