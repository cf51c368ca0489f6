// The built tideloom in a real terminal (tmux) against the in-process fixture server: what the
// screen shows, what reaches the server, and how the program ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_server.hpp"
#include "style/width.hpp"
#include "tmux_session.hpp"

namespace tideloom::tui::e2e {
namespace {

using namespace std::chrono_literals;
using tideloom::testing::FixtureServer;
using tideloom::testing::RecordedRequest;
using tideloom::testing::Reply;

// A scripted reply with a status and a body.
Reply reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

constexpr const char* kProfile =
    R"({"node_id":"n-1","name":"edge-7","enabled_state":"ENABLED","online_state":"ONLINE",)"
    R"("jobs_completed":3,"verified_bytes":2048,"credits":1.5,"level":2,"level_title":"Ripple",)"
    R"("progress":0.25})";

// The tail of a raw terminal stream with its control bytes made visible, for failure messages.
std::string printable(const std::string& raw) {
  std::string out = "\nraw output (tail):\n";
  for (unsigned char c : raw.substr(raw.size() > 3000 ? raw.size() - 3000 : 0)) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 && c != '\n') {
      out += "^" + std::string(1, static_cast<char>(c + 64));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Echo and line editing are back on for the shell.
void expectCookedTerminal(const std::string& stty) {
  std::set<std::string> words;
  std::istringstream in(stty);
  for (std::string w; in >> w;) words.insert(w);
  for (const char* flag : {"echo", "icanon", "isig", "icrnl", "opost"}) {
    EXPECT_EQ(words.count(flag), 1u) << flag << " in\n" << stty;
  }
}

constexpr const char* kFarewell = "bye — tideloom stopped";

// Sanitizers slow everything down; a deadline for people holds only for the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
// So does an emulator (a cross build's tests under qemu-user).
#ifdef TIDELOOM_TEST_EMULATOR
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// The program left the terminal as it found it: cooked, the normal screen, the cursor shown.
void expectHandedBack(const TmuxSession& tmux) {
  const std::string raw = tmux.raw();
  EXPECT_NE(raw.rfind("\x1b[?1049l"), std::string::npos) << printable(raw);
  EXPECT_GT(raw.rfind("\x1b[?1049l"), raw.rfind("\x1b[?1049h")) << printable(raw);
  EXPECT_GT(raw.rfind("\x1b[?25h"), raw.rfind("\x1b[?25l")) << printable(raw);
  EXPECT_GT(raw.rfind("\x1b[?7h"), raw.rfind("\x1b[?7l")) << printable(raw);
  expectCookedTerminal(tmux.sttyAfter());
}

// The box as tmux shows it: exactly one top and one bottom border, every row between them 74
// columns wide and framed by "│".
void expectOneWholeBox(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  std::size_t tops = 0, bottoms = 0, top = rows.size(), bottom = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].rfind("╭", 0) == 0) top = i, ++tops;
    if (rows[i].rfind("╰", 0) == 0) bottom = i, ++bottoms;
  }
  ASSERT_EQ(tops, 1u) << screen;
  ASSERT_EQ(bottoms, 1u) << screen;
  ASSERT_LT(top, bottom) << screen;
  for (std::size_t i = top; i <= bottom; ++i) {
    std::string row = rows[i];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    SCOPED_TRACE(row);
    EXPECT_EQ(style::displayWidth(row), 74);
    if (i != top && i != bottom) {
      EXPECT_EQ(row.rfind("│", 0), 0u);
      EXPECT_EQ(row.substr(row.size() - std::string("│").size()), "│");
    }
  }
}

class ThreadedDashboardTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    server_.on("GET", "/api/node/me", reply(200, kProfile));
    server_.on("POST", "/api/node/resume", reply(200, "{}"));
    server_.on("POST", "/api/node/pause", reply(200, "{}"));
    server_.on("POST", "/api/nodes/heartbeat", reply(200, R"({"enabled_state":"ENABLED"})"));
    server_.on("GET", "/api/nodes/jobs/pending", reply(200, R"({"jobs":[],"enabled_state":"ENABLED"})"));
  }

  // One bandwidth job on the first pending list; its transfers go back to the fixture server.
  void scriptOneJob() {
    const std::string job = R"({"jobs":[{"id":"job-0001-abcdef","job_type":"TEST_BANDWIDTH","payload":{)"
                            R"("download_bytes":4096,"upload_bytes":3000,"download_url":")" +
                            server_.url() + R"(/files/a","upload_url":")" + server_.url() +
                            R"(/upload"}}],"enabled_state":"ENABLED"})";
    server_.on("GET", "/api/nodes/jobs/pending", [this, job](const RecordedRequest&) {
      const bool first = !listed_.exchange(true);
      return reply(200, first ? job : R"({"jobs":[],"enabled_state":"ENABLED"})");
    });
    Reply file;
    file.contentType = "application/octet-stream";
    file.generatedBytes = 4096;
    server_.on("GET", "/files/a", file);
    server_.on("POST", "/upload", [](const RecordedRequest& r) {
      return reply(200, R"({"received_bytes":)" + std::to_string(r.body.size()) + "}");
    });
    server_.on("POST", "/api/jobs/job-0001-abcdef/complete", reply(200, R"({"credits":0.5,"verified_bytes":1048576})"));
  }

  std::map<std::string, std::string> env() {
    return {{"HOME", tmux_.dir()},
            {"APPDATA", tmux_.dir()},
            {"SERVER_URL", server_.url()},
            {"NODE_TOKEN", "T"},
            {"NODE_NAME", "local-node"}};
  }

  bool start(int columns = 100, int rows = 40) { return tmux_.start(TIDELOOM_BINARY, env(), columns, rows); }

  // Presses p and r until the recent list holds twelve events.
  void fillTheEvents() {
    for (int i = 0; i < 12; ++i) {
      tmux_.keys(i % 2 == 0 ? "p" : "r");
      ASSERT_TRUE(sawRequest(i % 2 == 0 ? "/api/node/pause" : "/api/node/resume", i % 2 == 0 ? i / 2 + 1 : i / 2 + 2));
    }
  }

  int threadsOf(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("Threads:");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
  }

  bool sawRequest(const std::string& path, size_t count = 1) {
    return eventually([&] { return server_.requests(path).size() >= count; });
  }

  // The process ended (the pane is dead) within a limit far below the client's time-out.
  bool endsPromptly() {
    return eventually([&] { return tmux_.dead(); }, 15s);
  }

  FixtureServer server_;
  TmuxSession tmux_;
  std::atomic<bool> listed_{false};
};

TEST_F(ThreadedDashboardTmux, FirstScreenShowsTheProfile) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.screen();
  const std::string screen = tmux_.screen();
  EXPECT_NE(screen.find("⚡ TIDELOOM MINER  " + server_.url()), std::string::npos) << screen;
  EXPECT_NE(screen.find("Live  ONLINE   Share  ENABLED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Rank  Lv.2 Ripple"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Credits   1.500000 ZLC"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[q] quit   [p] pause   [r] resume"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╭"), std::string::npos) << screen;

  // The agent starts only after the resume request has been answered.
  ASSERT_TRUE(sawRequest("/api/nodes/heartbeat"));
  const auto all = server_.requests();
  size_t resume = all.size(), heartbeat = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].path == "/api/node/resume" && resume == all.size()) resume = i;
    if (all[i].path == "/api/nodes/heartbeat" && heartbeat == all.size()) heartbeat = i;
  }
  EXPECT_LT(resume, heartbeat);
  EXPECT_EQ(server_.requests("/api/node/resume").size(), 1u);
  EXPECT_EQ(all[resume].header("X-Node-Token"), "T");
}

// HEARTBEAT_INTERVAL=1ns flooded the server; a password in SERVER_URL showed in the header.
TEST_F(ThreadedDashboardTmux, SubSecondIntervalIsRaisedAndTheUrlShownWithoutItsPassword) {
  // Shared with the server's thread, which may answer after a failed check has ended the test.
  struct Beats {
    std::mutex mu;
    std::vector<std::chrono::steady_clock::time_point> at;
  };
  const auto beats = std::make_shared<Beats>();
  server_.on("POST", "/api/nodes/heartbeat", [beats](const RecordedRequest&) {
    std::lock_guard lock(beats->mu);
    beats->at.push_back(std::chrono::steady_clock::now());
    return reply(200, R"({"enabled_state":"ENABLED"})");
  });
  auto e = env();
  e["HEARTBEAT_INTERVAL"] = "1ns";
  e["SERVER_URL"] = "http://user:dash-pw-0001@127.0.0.1:" + std::to_string(server_.port());
  ASSERT_TRUE(tmux_.start(TIDELOOM_BINARY, e));
  ASSERT_TRUE(tmux_.screenHas("interval 1ns is below 1s: using 1s")) << tmux_.screen();
  ASSERT_TRUE(sawRequest("/api/nodes/heartbeat", 3));
  const std::string screen = tmux_.screen();
  EXPECT_NE(screen.find("⚡ TIDELOOM MINER  http://127.0.0.1:" + std::to_string(server_.port())), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("dash-pw-0001"), std::string::npos) << screen;
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
  std::lock_guard lock(beats->mu);
  // Ticks a second apart, not a flood; the margin is for the first request, which may reach the
  // server late (a new connection, an emulator) and so shorten the gap that follows it.
  for (size_t n = 1; n < beats->at.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_GE(beats->at[n] - beats->at[0], n * 500ms);
  }
}

TEST_F(ThreadedDashboardTmux, JobDoneCountsInTheSession) {
  scriptOneJob();
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("(1 jobs · 1.00 MiB)")) << tmux_.screen();
  const std::string screen = tmux_.screen();
  EXPECT_NE(screen.find("Session   0.500000   (1 jobs · 1.00 MiB)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("job job-0001 done · +0.500000 credits · 1.00 MiB verified"), std::string::npos) << screen;
  EXPECT_EQ(server_.requests("/upload").at(0).body.size(), 3000u);
}

TEST_F(ThreadedDashboardTmux, PauseAndResumeKeysReachTheServer) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.screen();
  // Once the agent's first (quiet) cycle is over, nothing but the keys changes the activity.
  ASSERT_TRUE(sawRequest("/api/nodes/jobs/pending"));
  ASSERT_TRUE(tmux_.screenHas("mining started")) << tmux_.screen();

  tmux_.keys("p");
  ASSERT_TRUE(sawRequest("/api/node/pause"));
  EXPECT_TRUE(tmux_.screenHas("share paused")) << tmux_.screen();
  EXPECT_TRUE(tmux_.screenHas("Activity  paused")) << tmux_.screen();

  tmux_.keys("r");
  ASSERT_TRUE(sawRequest("/api/node/resume", 2));
  EXPECT_TRUE(tmux_.screenHas("share resumed")) << tmux_.screen();
  EXPECT_TRUE(tmux_.screenHas("Activity  resumed")) << tmux_.screen();
  EXPECT_EQ(server_.requests("/api/node/pause").size(), 1u);
  EXPECT_EQ(server_.requests("/api/node/pause").at(0).method, "POST");
}

// Quitting never waits for the server, whatever hangs.
TEST_F(ThreadedDashboardTmux, QuitWhileTheServerHangs) {
  struct Case {
    const char* name;
    const char* key;
    bool hangTransfer;
  } cases[] = {
      {"q while the profile and the resume request hang", "q", false},
      {"ctrl+c while the profile and the resume request hang", "C-c", false},
      {"q while a job's download hangs", "q", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    TmuxSession tmux;
    Reply silent = reply(200, "{}");
    silent.delay = 10min;
    if (c.hangTransfer) {
      server.on("GET", "/api/node/me", reply(200, kProfile));
      server.on("POST", "/api/node/resume", reply(200, "{}"));
      server.on("POST", "/api/nodes/heartbeat", reply(200, "{}"));
      server.on("GET", "/api/nodes/jobs/pending",
                reply(200, R"({"jobs":[{"id":"j1","job_type":"TEST_BANDWIDTH","payload":{"download_url":")" +
                               server.url() + R"(/slow","upload_url":"x"}}],"enabled_state":"ENABLED"})"));
      server.on("GET", "/slow", silent);
    } else {
      server.on("GET", "/api/node/me", silent);
      server.on("POST", "/api/node/resume", silent);
    }
    ASSERT_TRUE(tmux.start(TIDELOOM_BINARY, {{"HOME", tmux.dir()}, {"SERVER_URL", server.url()}, {"NODE_TOKEN", "T"}}));
    ASSERT_TRUE(tmux.screenHas("TIDELOOM MINER")) << tmux.screen();
    if (!c.hangTransfer) {
      // No profile yet: the first screen's placeholders.
      EXPECT_TRUE(tmux.screenHas("Live  —   Share  —")) << tmux.screen();
      EXPECT_TRUE(tmux.screenHas("Activity  booting miner…")) << tmux.screen();
    }
    const std::string waitFor = c.hangTransfer ? "/slow" : "/api/node/resume";
    ASSERT_TRUE(eventually([&] { return !server.requests(waitFor).empty(); }));

    tmux.keys(c.key);
    ASSERT_TRUE(eventually([&] { return tmux.dead(); }, 15s)) << tmux.screen();
    EXPECT_EQ(tmux.exitStatus(), 0);
    EXPECT_NE(tmux.screen().find(kFarewell), std::string::npos) << tmux.screen() << printable(tmux.raw());
    EXPECT_EQ(tmux.screen().find("TIDELOOM MINER"), std::string::npos) << tmux.screen();
    // The farewell stays on the normal screen, under the command that started the dashboard.
    const std::string raw = tmux.raw();
    EXPECT_GT(raw.rfind(kFarewell), raw.rfind("\x1b[?1049l"));
    expectHandedBack(tmux);
  }
}

TEST_F(ThreadedDashboardTmux, TerminationSignalEndsWithoutTheFarewell) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.screen();
  ASSERT_TRUE(sawRequest("/api/nodes/heartbeat"));
  const pid_t pid = tmux_.pid();
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(endsPromptly()) << tmux_.screen();
  EXPECT_EQ(tmux_.exitStatus(), 0);
  EXPECT_EQ(tmux_.raw().find(kFarewell), std::string::npos);
  EXPECT_EQ(tmux_.screen().find("TIDELOOM MINER"), std::string::npos) << "the normal screen is back";
  expectHandedBack(tmux_);
}

TEST_F(ThreadedDashboardTmux, EscapesInServerTextNeverReachTheTerminal) {
  server_.on("GET", "/api/node/me",
             reply(200, R"({"name":"<\u001b]2;pwned\u0007\u001b[2J\u009b31mevil>","online_state":"ONLINE",)"
                        R"("enabled_state":"ENABLED","level_title":"\u001b[5mT"})"));
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("evil>")) << tmux_.screen();
  const std::string raw = tmux_.raw();
  for (const char* seq : {"\x1b]2;pwned", "\x07", "\x1b[2J\xC2", "\xC2\x9b", "\x1b[5mT"}) {
    SCOPED_TRACE(seq + 1);
    EXPECT_EQ(raw.find(seq), std::string::npos);
  }
  EXPECT_NE(tmux_.paneInfo("#{pane_title}"), "pwned");
  EXPECT_NE(tmux_.screen().find("Node  <\xEF\xBF\xBD]2;pwned"), std::string::npos) << tmux_.screen();
}

// Regression: a name of ZWJ emoji inside the box and an event line of wide characters past the
// right margin put later redraws on the wrong rows: a stale "Uptime" inside the box, the box
// bottom erased within seconds.
TEST_F(ThreadedDashboardTmux, WideAndJoinedTextStayInPlace) {
  std::string family;
  for (int i = 0; i < 40; ++i) family += "\\ud83d\\udc68\\u200d\\ud83d\\udc69\\u200d\\ud83d\\udc67";
  std::string type(46, 'a');
  for (int i = 0; i < 40; ++i) type += "宽";
  server_.on("GET", "/api/node/me",
             reply(200, R"({"name":")" + family + R"(宽","online_state":"ONLINE","enabled_state":"ENABLED"})"));
  server_.on("GET", "/api/nodes/jobs/pending",
             reply(200, R"({"jobs":[{"id":"j1","job_type":")" + type + R"("}],"enabled_state":"ENABLED"})"));
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("skip unsupported job aaa")) << tmux_.screen();
  for (const char* uptime : {"Uptime    2s", "Uptime    4s", "Uptime    6s"}) {
    SCOPED_TRACE(uptime);
    ASSERT_TRUE(tmux_.screenHas(uptime)) << tmux_.visible();
    const std::string screen = tmux_.visible();
    expectOneWholeBox(screen);
    EXPECT_EQ(screen.find("Uptime"), screen.rfind("Uptime")) << screen;
    EXPECT_NE(screen.find("[q] quit   [p] pause   [r] resume"), std::string::npos) << screen;
  }
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
}

// A standard terminal has room for the header, the box, the activity and the key help; the
// oldest events give way.
TEST_F(ThreadedDashboardTmux, StandardTerminalShowsEverythingButTheOldestEvents) {
  ASSERT_TRUE(start(80, 24));
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.screen();
  fillTheEvents();
  ASSERT_TRUE(eventually([&] {
    const std::string s = tmux_.visible();
    return std::count(s.begin(), s.end(), '\n') >= 24 && s.find("share resumed") != std::string::npos;
  }));
  const std::string screen = tmux_.visible();
  EXPECT_EQ(screen.rfind("⚡ TIDELOOM MINER  " + server_.url(), 0), 0u) << screen;
  EXPECT_NE(screen.find("│ Node  edge-7"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Activity  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n[q] quit   [p] pause   [r] resume"), std::string::npos) << screen;
  expectOneWholeBox(screen);
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
}

TEST_F(ThreadedDashboardTmux, ResizeRedrawsAtOnce) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.screen();
  fillTheEvents();
  ASSERT_TRUE(tmux_.screenHas("[q] quit")) << tmux_.visible();
  // At 40 rows the key help is on row 33; at 24 it shows only once the view is drawn anew.
  const auto limit = kSanitized || kEmulated ? 2000ms : 200ms;
  const auto before = std::chrono::steady_clock::now();
  tmux_.resize(80, 24);
  const bool redrawn = eventually([&] { return tmux_.visible().find("[q] quit") != std::string::npos; }, 5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  ASSERT_TRUE(redrawn) << tmux_.visible();
  EXPECT_LE(took, limit);
  expectOneWholeBox(tmux_.visible());
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
}

// The bytes as the terminal would send them (send-keys -H: each byte in hex).
std::string asBytes(const std::string& bytes) {
  std::string args = "-H";
  for (const unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", c);
    args += std::string(" ") + hex;
  }
  return args;
}

// Regression: a late colour report resumed sharing (the r in "rgb") and a DECRQSS reply quit
// (its " q"): the decoder read them as alt+] or alt+P and then typed keys.
TEST_F(ThreadedDashboardTmux, RepliesFromTheTerminalAreNotKeys) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("mining started")) << tmux_.screen();
  ASSERT_TRUE(sawRequest("/api/nodes/jobs/pending"));
  tmux_.keys("p");
  ASSERT_TRUE(sawRequest("/api/node/pause"));
  ASSERT_TRUE(tmux_.screenHas("Activity  paused")) << tmux_.screen();

  tmux_.keys(asBytes("\x1b]11;rgb:0/0/0\a"));
  tmux_.keys(asBytes("\x1bP1$r0 q\x1b\\"));
  tmux_.keys(asBytes("\x1b_rq\x1b\\\x1b^rq\a\x1bXrq\x1b\\"));
  // Keys are read in order: once this pause has arrived, every reply before it has been read.
  tmux_.keys("p");
  ASSERT_TRUE(sawRequest("/api/node/pause", 2)) << tmux_.screen();
  EXPECT_FALSE(tmux_.dead()) << tmux_.screen();
  EXPECT_EQ(server_.requests("/api/node/resume").size(), 1u) << "only the one at start";
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
  EXPECT_EQ(tmux_.exitStatus(), 0);
}

// Regression: a paste start whose end marker never came swallowed every key, Ctrl+C included.
TEST_F(ThreadedDashboardTmux, UnendedPasteNeverSwallowsCtrlC) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("mining started")) << tmux_.screen();
  tmux_.keys(asBytes("\x1b[200~pasted q"));
  tmux_.keys("C-c");
  ASSERT_TRUE(endsPromptly()) << tmux_.screen();
  EXPECT_EQ(tmux_.exitStatus(), 0);
  EXPECT_TRUE(server_.requests("/api/node/pause").empty()) << "the pasted p is no key";
  expectHandedBack(tmux_);
}

// A paste start without its end is over once input falls silent for a moment: keys are keys
// again (the pasted q never quit).
TEST_F(ThreadedDashboardTmux, UnendedPasteEndsAfterASilence) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("mining started")) << tmux_.screen();
  tmux_.keys(asBytes("\x1b[200~q"));
  // A p pressed while the paste still runs is part of it; one pressed after the silence counts.
  bool paused = false;
  for (int i = 0; i < 10 && !paused; ++i) {
    tmux_.keys("p");
    paused = eventually([&] { return !server_.requests("/api/node/pause").empty(); }, 2s);
  }
  ASSERT_TRUE(paused) << tmux_.screen();
  EXPECT_FALSE(tmux_.dead()) << tmux_.screen();
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
}

// Regression: Devanagari vowel signs counted no column, so the row with the name had its right
// border one column further right per sign than every other row.
TEST_F(ThreadedDashboardTmux, DevanagariNameKeepsTheBorderInPlace) {
  server_.on("GET", "/api/node/me",
             reply(200, R"({"name":"हिन्दी किताब · বাংলা · கொழும்பு · ภาษาไทย","online_state":"ONLINE",)"
                        R"("enabled_state":"ENABLED"})"));
  ASSERT_TRUE(start());
  std::string screen;
  ASSERT_TRUE(eventually([&] {
    screen = tmux_.visible();
    return screen.find("Node  हिन्दी") != std::string::npos && screen.find("╰") != std::string::npos;
  })) << screen;
  std::vector<std::string> rows;
  std::istringstream in(screen);
  bool inBox = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("╭", 0) == 0) inBox = true;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (inBox) rows.push_back(line);
    if (line.rfind("╰", 0) == 0) break;
  }
  ASSERT_GT(rows.size(), 4u) << screen;
  // Where tmux puts the end of each row: the right border, 74 columns in.
  const auto columns = tmuxColumns(rows);
  ASSERT_TRUE(columns.has_value());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ((*columns)[i], 74);
  }
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
}

// Regression: in a narrow window the farewell was cut to the width ("bye — tideloom stopp" at
// 20 columns) and stayed so in the scrollback.
TEST_F(ThreadedDashboardTmux, FarewellStaysWholeInANarrowWindow) {
  ASSERT_TRUE(start(20, 10));
  ASSERT_TRUE(sawRequest("/api/nodes/heartbeat"));
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly()) << tmux_.screen();
  EXPECT_EQ(tmux_.exitStatus(), 0);
  // The terminal wraps it onto a second row.
  EXPECT_NE(tmux_.screen().find("bye — tideloom stopp\ned\n"), std::string::npos) << tmux_.screen();
  const std::string raw = tmux_.raw();
  EXPECT_GT(raw.rfind(kFarewell), raw.rfind("\x1b[?1049l")) << printable(raw);
}

// Regression: a crash or a hang-up left the terminal raw, on the alternate screen, the cursor
// hidden; the user had to type `reset`.
TEST(ThreadedDashboardCrashTmux, CrashAndHangUpHandTheTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const int sig : {SIGSEGV, SIGABRT, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    FixtureServer server;
    server.on("GET", "/api/node/me", reply(200, kProfile));
    server.on("POST", "/api/node/resume", reply(200, "{}"));
    server.on("POST", "/api/nodes/heartbeat", reply(200, "{}"));
    server.on("GET", "/api/nodes/jobs/pending", reply(200, R"({"jobs":[]})"));
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(TIDELOOM_BINARY, {{"HOME", tmux.dir()}, {"SERVER_URL", server.url()}, {"NODE_TOKEN", "T"}}));
    ASSERT_TRUE(tmux.screenHas("Node  edge-7")) << tmux.screen();
    ASSERT_EQ(kill(tmux.pid(), sig), 0);
    ASSERT_TRUE(eventually([&] { return tmux.dead(); }, 15s)) << tmux.screen();
    // The signal's own end (a sanitizer reports a SIGSEGV itself and exits with 1).
    if (sig == SIGSEGV && kSanitized) {
      EXPECT_NE(tmux.exitStatus(), 0);
    } else {
      EXPECT_EQ(tmux.exitStatus(), 128 + sig);
    }
    expectHandedBack(tmux);
  }
}

// Regression: ctrl+z did nothing (the terminal's own signal keys are off in raw mode), and after
// a SIGTSTP from outside and `fg` the screen was never repainted.
TEST_F(ThreadedDashboardTmux, CtrlZSuspendsAndFgRedraws) {
  ASSERT_TRUE(tmux_.startInShell(TIDELOOM_BINARY, env()));
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.screen();
  tmux_.keys("C-z");
  ASSERT_TRUE(eventually([&] { return tmux_.visible().find("Stopped") != std::string::npos; })) << tmux_.visible();
  EXPECT_EQ(tmux_.visible().find("TIDELOOM MINER"), std::string::npos) << "the shell's screen is back";
  tmux_.keys("'stty -a > " + tmux_.dir() + "/stty' Enter");
  ASSERT_TRUE(eventually([&] { return !tmux_.sttyAfter().empty(); }));
  expectCookedTerminal(tmux_.sttyAfter());

  const std::size_t mark = tmux_.raw().size();
  tmux_.keys("fg Enter");
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.visible();
  EXPECT_TRUE(tmux_.screenHas("[q] quit")) << tmux_.visible();
  const std::string after = tmux_.raw().substr(mark);
  EXPECT_NE(after.find("\x1b[?1049h"), std::string::npos) << printable(after);
  EXPECT_NE(after.find("\x1b[H\x1b[2J"), std::string::npos) << "redrawn whole" << printable(after);

  // The same for a SIGTSTP sent from outside.
  ASSERT_EQ(kill(tmux_.pid(), SIGTSTP), 0);
  ASSERT_TRUE(eventually([&] { return tmux_.visible().find("TIDELOOM MINER") == std::string::npos; }))
      << tmux_.visible();
  tmux_.keys("fg Enter");
  ASSERT_TRUE(tmux_.screenHas("Node  edge-7")) << tmux_.visible();
  tmux_.keys("q");
  EXPECT_TRUE(tmux_.screenHas(kFarewell)) << tmux_.visible();
}

// Regression: with a silent server every tick started one more profile request on a thread of
// its own (about 120 threads after two minutes).
TEST_F(ThreadedDashboardTmux, SilentServerHasOneProfileRequestOpen) {
  Reply silent = reply(200, "{}");
  silent.delay = 10min;
  server_.on("GET", "/api/node/me", silent);
  server_.on("POST", "/api/node/resume", silent);
  ASSERT_TRUE(start());
  ASSERT_TRUE(tmux_.screenHas("Uptime    5s")) << tmux_.screen();
  EXPECT_EQ(server_.requests("/api/node/me").size(), 1u);
  const int threads = threadsOf(tmux_.pid());
  EXPECT_GT(threads, 0);
  EXPECT_LT(threads, 8);
  tmux_.keys("q");
  ASSERT_TRUE(endsPromptly());
}

// An editor's shell buffer says TERM=dumb: no cursor addressing, no alternate screen.
TEST_F(ThreadedDashboardTmux, DumbTerminalGetsOneLineAndNoEscapes) {
  std::map<std::string, std::string> dumb = env();
  dumb["TERM"] = "dumb";
  ASSERT_TRUE(tmux_.start(TIDELOOM_BINARY, dumb));
  ASSERT_TRUE(endsPromptly()) << tmux_.screen();
  EXPECT_EQ(tmux_.exitStatus(), 1);
  EXPECT_NE(tmux_.screen().find("✗ the dashboard cannot run with TERM=dumb; for a service, run `tideloom run`"),
            std::string::npos)
      << tmux_.screen();
  EXPECT_EQ(tmux_.raw().find('\x1b'), std::string::npos) << printable(tmux_.raw());
  EXPECT_TRUE(server_.requests("/api/node/resume").empty());
}

TEST(DashboardNoTerminal, FailsWithOneLine) {
  FixtureServer server;
  server.on("GET", "/api/node/me", reply(200, kProfile));
  char tmpl[] = "/tmp/tideloom-noterm-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  int status = 0;
  runOutput("env -i PATH=/usr/bin:/bin HOME=" + shellQuote(dir) + " SERVER_URL=" + shellQuote(server.url()) +
                " NODE_TOKEN=T " + shellQuote(TIDELOOM_BINARY) + " </dev/null >" + shellQuote(dir + "/out") + " 2>" +
                shellQuote(dir + "/err"),
            &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = readFile(dir + "/err");
  EXPECT_EQ(err.rfind("✗ ", 0), 0u) << err;
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(readFile(dir + "/out"), "");
  EXPECT_EQ(err, "✗ the dashboard needs a terminal; for a service, run `tideloom run`\n");
  EXPECT_TRUE(server.requests("/api/node/resume").empty());
  runOutput("rm -rf " + shellQuote(dir));
}

}  // namespace
}  // namespace tideloom::tui::e2e
