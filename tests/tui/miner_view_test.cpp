// The dashboard screen drawn from constructed states, with colours off and on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "miner_test_support.hpp"
#include "style/style.hpp"
#include "support/secrets.hpp"
#include "tui/miner_view.hpp"

namespace tideloom::tui {
namespace {

using namespace std::chrono_literals;
using minertest::lines;
using minertest::makeModel;

// Code points, which is the column count for the narrow characters these lines hold.
size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string boxLine(const std::string& content) {
  return "│ " + content + std::string(70 - codePoints(content), ' ') + " │";
}

// The screen once the latest tick came at `now` on the loop's clock.
std::string render(Model m, term::Clock::time_point now) {
  m.now = now;
  return renderView(m);
}

client::Profile goodProfile() {
  client::Profile p;
  p.name = "edge-7";
  p.onlineState = "ONLINE";
  p.enabledState = "ENABLED";
  p.level = 4;
  p.levelTitle = "Current";
  p.progress = 0.5;
  p.credits = 12.3456789;
  p.verifiedBytes = 3 * 1048576;
  p.jobsCompleted = 17;
  return p;
}

TEST(MinerViewTest, FirstScreenBeforeAnyProfile) {
  Model m = makeModel();
  const std::string expected =
      "⚡ TIDELOOM MINER  http://127.0.0.1:1/\n"
      "\n"
      "╭" +
      repeat("─", 72) + "╮\n" + boxLine("Node  my-node") + "\n" + boxLine("Live  —   Share  —") + "\n" +
      boxLine("Rank  Lv.1 Spark") + "\n" + boxLine("XP    " + repeat("░", 28) + " 0%") + "\n" + boxLine("") + "\n" +
      boxLine("Credits   0.000000 ZLC") + "\n" + boxLine("Verified  0 B") + "\n" + boxLine("Jobs      0") + "\n" +
      boxLine("") + "\n" + boxLine("Session   0.000000   (0 jobs · 0 B)") + "\n" + boxLine("Uptime    0s") + "\n" +
      "╰" + repeat("─", 72) +
      "╯\n"
      "\n"
      "Activity  booting miner…\n"
      "\n"
      "Recent\n"
      "  waiting for first heartbeat…\n"
      "\n"
      "[q] quit   [p] pause   [r] resume\n";
  EXPECT_EQ(render(m, m.startedAt), expected);

  // Colours change no visible character.
  Model coloured = makeModel(style::ColorProfile::TrueColor);
  const std::string raw = render(coloured, coloured.startedAt);
  EXPECT_NE(raw.find('\x1b'), std::string::npos);
  EXPECT_EQ(style::stripAnsi(raw), expected);
}

TEST(MinerViewTest, PanelWithProfileAndSession) {
  Model m = makeModel();
  m.profile = std::make_shared<const client::Profile>(goodProfile());
  m.sessionCredits = 0.25;
  m.sessionJobs = 1;
  m.sessionBytes = 1536;
  m.activity = "job done · +0.250000 credits";
  const auto screen = lines(render(m, m.startedAt + 3725s));
  ASSERT_GE(screen.size(), 20u);
  EXPECT_EQ(screen[3], boxLine("Node  edge-7"));
  EXPECT_EQ(screen[4], boxLine("Live  ONLINE   Share  ENABLED"));
  EXPECT_EQ(screen[5], boxLine("Rank  Lv.4 Current"));
  EXPECT_EQ(screen[6], boxLine("XP    " + repeat("█", 14) + repeat("░", 14) + " 50%"));
  EXPECT_EQ(screen[8], boxLine("Credits   12.345679 ZLC"));
  EXPECT_EQ(screen[9], boxLine("Verified  3.00 MiB"));
  EXPECT_EQ(screen[10], boxLine("Jobs      17"));
  // "jobs" whatever the count.
  EXPECT_EQ(screen[12], boxLine("Session   0.250000   (1 jobs · 1.50 KiB)"));
  EXPECT_EQ(screen[13], boxLine("Uptime    1h2m5s"));
  EXPECT_EQ(screen[16], "Activity  job done · +0.250000 credits");
}

TEST(MinerViewTest, ProgressBarClampsButPercentDoesNot) {
  struct Case {
    const char* name;
    double progress;
    std::string line;
  } cases[] = {
      {"empty", 0, "XP    " + repeat("░", 28) + " 0%"},
      {"over one", 1.5, "XP    " + repeat("█", 28) + " 150%"},
      {"negative", -0.25, "XP    " + repeat("░", 28) + " -25%"},
      {"just below a cell", 1.0 / 28 - 1e-9, "XP    " + repeat("░", 28) + " 4%"},
      {"exact half rounds to even", 0.125, "XP    " + repeat("█", 3) + repeat("░", 25) + " 12%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = makeModel();
    client::Profile p = goodProfile();
    p.progress = c.progress;
    m.profile = std::make_shared<const client::Profile>(p);
    EXPECT_EQ(lines(render(m, m.startedAt))[6], boxLine(c.line));
  }
}

TEST(MinerViewTest, VerifiedSizes) {
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {1023, "1023 B"},      {1024, "1.00 KiB"},       {1048575, "1024.00 KiB"},
      {1048576, "1.00 MiB"}, {1073741824, "1.00 GiB"}, {-5, "-5 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Model m = makeModel();
    client::Profile p = goodProfile();
    p.verifiedBytes = c.bytes;
    m.profile = std::make_shared<const client::Profile>(p);
    EXPECT_EQ(lines(render(m, m.startedAt))[9], boxLine(std::string("Verified  ") + c.text));
  }
}

TEST(MinerViewTest, StateColours) {
  const Styles s = dashboardStyles(style::ColorProfile::TrueColor);
  struct Case {
    const char* name;
    std::string online;
    std::string enabled;
    const style::Style& onlineStyle;
    const style::Style& enabledStyle;
  } cases[] = {
      {"live and sharing", "ONLINE", "ENABLED", s.ok, s.ok},
      {"lower case is not online", "online", "PAUSED", s.bad, s.warn},
      {"other words", "OFFLINE", "enabled", s.bad, s.warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = makeModel(style::ColorProfile::TrueColor);
    client::Profile p = goodProfile();
    p.onlineState = c.online;
    p.enabledState = c.enabled;
    m.profile = std::make_shared<const client::Profile>(p);
    const std::string raw = render(m, m.startedAt);
    EXPECT_NE(raw.find(c.onlineStyle.render(c.online)), std::string::npos);
    EXPECT_NE(raw.find(c.enabledStyle.render(c.enabled)), std::string::npos);
  }

  // Before the first profile both dashes are painted as states that are not good.
  Model m = makeModel(style::ColorProfile::TrueColor);
  const std::string raw = render(m, m.startedAt);
  EXPECT_NE(raw.find(s.bad.render("—") + "   "), std::string::npos);
  EXPECT_NE(raw.find(s.warn.render("—")), std::string::npos);
}

TEST(MinerViewTest, ErrorLineKeepsTheBodyLinesEachInBadStyle) {
  const Styles s = dashboardStyles(style::ColorProfile::TrueColor);
  for (auto profile : {style::ColorProfile::None, style::ColorProfile::TrueColor}) {
    SCOPED_TRACE(static_cast<int>(profile));
    Model m = makeModel(profile);
    m.err = "/api/node/me 502: <html>\nbad \x1b[2Jgateway\n</html>";
    const std::string raw = render(m, m.startedAt);
    const auto screen = lines(style::stripAnsi(raw));
    ASSERT_GE(screen.size(), 22u);
    EXPECT_EQ(screen[16], "Activity  booting miner…");
    EXPECT_EQ(screen[17], "Error     /api/node/me 502: <html>");
    EXPECT_EQ(screen[18], "bad \xEF\xBF\xBD[2Jgateway");
    EXPECT_EQ(screen[19], "</html>");
    EXPECT_EQ(screen[20], "");
    EXPECT_EQ(screen[21], "Recent");
    EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
    if (profile == style::ColorProfile::TrueColor) {
      EXPECT_NE(raw.find(s.bad.render("Error     /api/node/me 502: <html>")), std::string::npos);
      EXPECT_NE(raw.find(s.bad.render("</html>")), std::string::npos);
    }
  }

  Model clean = makeModel();
  const auto screen = lines(render(clean, clean.startedAt));
  EXPECT_EQ(screen[16], "Activity  booting miner…");
  EXPECT_EQ(screen[17], "");
  EXPECT_EQ(screen[18], "Recent");
}

TEST(MinerViewTest, RecentEventsReplaceTheWaitingLine) {
  Model m = makeModel();
  for (int i = 0; i < 12; ++i)
    m.events.insert(m.events.begin(), "10:00:0" + std::to_string(i % 10) + "  line " + std::to_string(i));
  const auto screen = lines(render(m, m.startedAt));
  ASSERT_EQ(screen.size(), 34u);
  EXPECT_EQ(screen[18], "Recent");
  EXPECT_EQ(screen[19], "  10:00:01  line 11");
  EXPECT_EQ(screen[30], "  10:00:00  line 0");
  EXPECT_EQ(screen[31], "");
  EXPECT_EQ(screen[32], "[q] quit   [p] pause   [r] resume");
  EXPECT_EQ(screen[33], "");
  EXPECT_EQ(render(m, m.startedAt).find("waiting for first heartbeat"), std::string::npos);
}

// At 80x24 the whole screen does not fit: the oldest events go first, and the header, the box,
// the activity line and the key help stay in view.
TEST(MinerViewTest, ShortWindowDropsTheOldestEventsFirst) {
  struct Case {
    const char* name;
    int rows;
    std::string err;
    std::vector<std::string> events;  // the ones shown, newest first
    std::size_t errorLines;
  } cases[] = {
      {"80x24", 24, "", {"  line 11", "  line 10", "  line 9"}, 0},
      {"tall enough for all",
       34,
       "",
       {"  line 11", "  line 10", "  line 9", "  line 8", "  line 7", "  line 6", "  line 5", "  line 4", "  line 3",
        "  line 2", "  line 1", "  line 0"},
       0},
      {"an error takes room first", 24, "/api/node/me 502: bad", {"  line 11", "  line 10"}, 1},
      {"a long error body is cut", 24, "a\nb\nc\nd\ne\nf\ng", {}, 3},
      {"no room at all", 10, "x", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = makeModel();
    for (int i = 0; i < 12; ++i) m.events.insert(m.events.begin(), "line " + std::to_string(i));
    m.err = c.err;
    m.update(Msg{term::WindowSizeMsg{80, c.rows}});
    const auto screen = lines(render(m, m.startedAt));
    EXPECT_LE(screen.size() - 1, static_cast<std::size_t>(std::max(c.rows, 21)))
        << "the final newline ends the last line";
    EXPECT_EQ(screen[0], "⚡ TIDELOOM MINER  http://127.0.0.1:1/");
    EXPECT_EQ(screen[3], boxLine("Node  my-node"));
    std::size_t recent = 0;
    while (recent < screen.size() && screen[recent] != "Recent") ++recent;
    ASSERT_LT(recent, screen.size());
    EXPECT_EQ(recent, 18 + c.errorLines) << "activity, the error lines, a blank, Recent";
    const std::vector<std::string> shown(screen.begin() + static_cast<long>(recent) + 1,
                                         screen.begin() + static_cast<long>(recent + 1 + c.events.size()));
    EXPECT_EQ(shown, c.events);
    EXPECT_EQ(screen[recent + 1 + c.events.size()], "");
    EXPECT_EQ(screen[recent + 2 + c.events.size()], "[q] quit   [p] pause   [r] resume");
  }
}

TEST(MinerViewTest, FarewellAlone) {
  for (auto profile : {style::ColorProfile::None, style::ColorProfile::TrueColor}) {
    SCOPED_TRACE(static_cast<int>(profile));
    Model m = makeModel(profile);
    m.profile = std::make_shared<const client::Profile>(goodProfile());
    m.events = {"10:00:00  x"};
    m.err = "boom";
    m.quitting = true;
    const std::string raw = render(m, m.startedAt);
    EXPECT_EQ(style::stripAnsi(raw), "bye — tideloom stopped\n");
    EXPECT_EQ(raw, m.styles->dim.render("bye — tideloom stopped") + "\n");
  }
}

TEST(MinerViewTest, ServerTextNeverReachesTheTerminalRaw) {
  Model m = makeModel(style::ColorProfile::TrueColor);
  client::Profile p = goodProfile();
  p.name = "evil\x1b]0;owned\x07\x1b[31m";
  p.onlineState = "ON\x1b[2JLINE";
  p.enabledState =
      "\x9b"
      "2J";
  p.levelTitle = "t\x1b[1;1H";
  m.profile = std::make_shared<const client::Profile>(p);
  m.activity = "job \x1b[5mx";
  m.events = {"10:00:00  ev\x1b[?1049l\r\nil"};
  const std::string raw = render(m, m.startedAt);
  for (const char* seq :
       {"\x1b]", "\x07", "\x1b[31m", "\x1b[2J", "\x9b", "\x1b[1;1H", "\x1b[5m", "\x1b[?1049l", "\r"}) {
    SCOPED_TRACE(seq + 1);
    EXPECT_EQ(raw.find(seq), std::string::npos);
  }
  const std::string visible = style::stripAnsi(raw);
  EXPECT_EQ(visible.find('\x1b'), std::string::npos);
  EXPECT_NE(visible.find("evil\xEF\xBF\xBD]0;owned"), std::string::npos);
}

// Regression: the node name and the server URL come from the config file or the environment
// and reached the screen raw: NODE_NAME=$'\e[2J…' cleared it, an OSC in SERVER_URL set the title.
TEST(MinerViewTest, NodeNameAndServerUrlAreMadeSafe) {
  Model m = makeModel(style::ColorProfile::TrueColor);
  m.opt.nodeName = "node\x1b[2J\x1b[H";
  m.opt.serverUrl = "http://x\x1b]0;pwned\x07/";
  const std::string raw = render(m, m.startedAt);
  for (const char* seq : {"\x1b[2J", "\x1b[H", "\x1b]0;", "\x07"}) {
    SCOPED_TRACE(seq + 1);
    EXPECT_EQ(raw.find(seq), std::string::npos);
  }
  const auto screen = lines(style::stripAnsi(raw));
  EXPECT_EQ(screen[0], "⚡ TIDELOOM MINER  http://x\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD/");
  EXPECT_EQ(screen[3], boxLine("Node  node\xEF\xBF\xBD[2J\xEF\xBF\xBD[H"));
}

// The header showed the server URL's password; a server quoting the token in an error body got
// it into the events, the activity and the error line.
TEST(MinerViewTest, HeaderEventsAndErrorShowNoSecret) {
  support::secrets::add("tok-view-secret");
  Model m = makeModel();
  m.opt.serverUrl = "http://user:url-view-pw@127.0.0.1:1/";
  push(m, "heartbeat error: heartbeat 401: invalid node token tok-view-secret");
  m.activity = m.events.front();
  m.err = "/api/node/me 401: {\"error\":\"tok-view-secret\"}";
  const std::string screen = render(m, m.startedAt);
  EXPECT_EQ(lines(screen)[0], "⚡ TIDELOOM MINER  http://127.0.0.1:1/");
  EXPECT_EQ(screen.find("tok-view-secret"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("url-view-pw"), std::string::npos) << screen;
  EXPECT_NE(screen.find("invalid node token ***"), std::string::npos) << screen;
  EXPECT_NE(screen.find("{\"error\":\"***\"}"), std::string::npos) << screen;
}

// Whatever the panel holds, its box is 74 columns on every line.
TEST(MinerViewTest, BoxIsAlwaysSeventyFourColumns) {
  struct Case {
    const char* name;
    std::string nodeName;
    std::string title;
    int64_t bytes;
    double credits;
  } cases[] = {
      {"empty name", "", "Spark", 0, 0},
      {"long name wraps", std::string(200, 'n'), "Spark", 0, 0},
      {"long word with spaces", "a b " + std::string(90, 'c') + " d", "Torrent", 1, 1},
      {"wide characters",
       "節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節點節"
       "点节点节点",
       "🌊🌊🌊", 1073741824LL * 1024, 1e15},
      {"escapes", "\x1b[31mred\x1b[0m", "\t\t", -1, -1e300},
      // A server's name of megabytes is shown cut: the box holds its start, not screens of it.
      {"name of a megabyte", std::string(1 << 20, 'n'), std::string(1 << 20, 't'), 0, 0},
  };
  for (auto profile : {style::ColorProfile::None, style::ColorProfile::ANSI256, style::ColorProfile::TrueColor}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " profile " + std::to_string(static_cast<int>(profile)));
      Model m = makeModel(profile);
      client::Profile p = goodProfile();
      p.name = c.nodeName;
      p.levelTitle = c.title;
      p.verifiedBytes = c.bytes;
      p.credits = c.credits;
      m.profile = std::make_shared<const client::Profile>(p);
      m.sessionCredits = c.credits;
      const auto screen = lines(render(m, m.startedAt + 90061s));
      size_t top = 0;
      while (top < screen.size() && style::stripAnsi(screen[top]).rfind("╭", 0) != 0) ++top;
      ASSERT_LT(top, screen.size());
      size_t bottom = top;
      while (bottom < screen.size() && style::stripAnsi(screen[bottom]).rfind("╰", 0) != 0) {
        EXPECT_EQ(style::displayWidth(screen[bottom]), 74) << screen[bottom];
        ++bottom;
      }
      ASSERT_LT(bottom, screen.size());
      EXPECT_EQ(style::displayWidth(screen[bottom]), 74);
      EXPECT_GE(bottom - top + 1, 13u);
      EXPECT_LE(bottom - top + 1, 30u);
      EXPECT_NE(style::stripAnsi(screen[bottom - 1]).find("Uptime    25h1m1s"), std::string::npos);
    }
  }
}

TEST(MinerViewTest, UptimeText) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {0s, "0s"},        {59900ms, "59s"},  {60s, "1m0s"},       {3599s, "59m59s"},
      {3600s, "1h0m0s"}, {3725s, "1h2m5s"}, {90061s, "25h1m1s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Model m = makeModel();
    EXPECT_EQ(lines(render(m, m.startedAt + c.elapsed))[13], boxLine(std::string("Uptime    ") + c.text));
  }
}

}  // namespace
}  // namespace tideloom::tui
