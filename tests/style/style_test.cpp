/*
 * Pins down how text is measured, cut, wrapped and styled in terminal columns, from single escapes
 * and grapheme clusters up to whole bordered boxes. Tables of cases run through one call each,
 * with SCOPED_TRACE telling which row failed. The box tests lean on the lower pieces: displayWidth
 * measures every rendered line, and stripAnsi takes the escapes away so that the layout can be
 * compared as plain text. A fault in either can therefore show up in the box tests too, so look at
 * the width tests first. Where escapes are expected the colour profile is passed in by hand, which
 * keeps the result apart from the terminal the tests run in.
 */
#include "style/style.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "style/shown_text.hpp"
#include "style/width.hpp"
#include "style/wrap.hpp"

namespace tideloom::style {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  // getline gives no line after a final newline, so \"a\\n\" would yield just \"a\". The extra
  // empty entry makes a stray newline at the end of a box visible to the callers.
  if (!text.empty() && text.back() == '\n') lines.emplace_back();
  return lines;
}

TEST(ShownTextTest, CutsAtAClusterWithinTheColumns) {
  struct Case {
    std::string text;
    int columns;
    std::string shown;
  };
  // Three bytes but one column: the letter e and a two-byte combining mark. Cutting by bytes or
  // code points could part them.
  const std::string accent = "e\xCC\x81";
  // The \"…\" is one column wide and counts towards the limit. Two wide characters need 4 columns:
  // with 3, one of them (2) and the \"…\" fit; with 2, only the \"…\" does.
  const Case cases[] = {
      {"attic-box", 9, "attic-box"},                     // exactly as wide: whole
      {"attic-box", 8, "attic-b…"},                      // the "…" takes the last column
      {accent + accent + accent, 2, accent + "…"},       // a mark stays with its letter
      {"\xE7\x8C\xAB\xE7\x8C\xAB", 3, "\xE7\x8C\xAB…"},  // a wide character never half shown
      {"\xE7\x8C\xAB\xE7\x8C\xAB", 2, "…"},
      {"a\x1b[2Jb", 8, "a\xEF\xBF\xBD[2Jb"},  // terminal-safe as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shownText(c.text, c.columns), c.shown);
  }
  // Past the bytes looked at: cut, never wider than the field.
  const std::string huge = std::string(1 << 20, 'x');
  const std::string shown = shownText(huge);
  EXPECT_EQ(displayWidth(shown), kShownColumns);
  EXPECT_TRUE(shown.ends_with("…"));
  std::string marks = "a";
  for (int i = 0; i < 5000; ++i) marks += "\xCC\x81";  // one cluster longer than the bytes looked at
  // No cluster ends within the bytes looked at, so not even the \"a\" is shown: half a cluster
  // counts as none.
  EXPECT_EQ(shownText(marks), "…");
}

TEST(ColorProfileTest, FollowsTerminalAndEnvironment) {
  struct Case {
    const char* name;
    bool tty;
    const char* term;
    const char* colorterm;
    bool noColor;
    ColorProfile want;
  };
  // The rows fix which input wins. No terminal, a dumb one or NO_COLOR beat a COLORTERM of
  // truecolor; COLORTERM beats TERM, so \"screen\" with 24bit is TrueColor; then 256color in TERM
  // counts, and what is left gets 16 colours, even with an empty TERM.
  const Case cases[] = {
      {"not a terminal", false, "xterm-256color", "truecolor", false, ColorProfile::None},
      {"dumb", true, "dumb", "truecolor", false, ColorProfile::None},
      {"NO_COLOR", true, "xterm-256color", "truecolor", true, ColorProfile::None},
      {"truecolor", true, "xterm", "truecolor", false, ColorProfile::TrueColor},
      {"24bit", true, "screen", "24bit", false, ColorProfile::TrueColor},
      {"256", true, "tmux-256color", "", false, ColorProfile::ANSI256},
      {"16", true, "xterm", "", false, ColorProfile::ANSI16},
      {"empty TERM", true, "", "", false, ColorProfile::ANSI16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profileFor(c.tty, c.term, c.colorterm, c.noColor), c.want);
  }
}

TEST(ColorProfileTest, PipeHasNoColour) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe is not a terminal, so this holds whatever TERM and COLORTERM are when the tests run.
  EXPECT_EQ(detectProfile(fds[1]), ColorProfile::None);
  close(fds[0]);
  close(fds[1]);
}

TEST(ColorTest, HexToEachProfile) {
  struct Case {
    const char* hex;
    ColorProfile profile;
    const char* want;
  };
  // The 256-colour cube has the levels 0, 95, 135, 175, 215 and 255 and the index 16 + 36r + 6g +
  // b. #5f87af is 95, 135, 175, so levels 1, 2, 3 and 16 + 36 + 12 + 3 = 67. The grey ramp starts
  // at 232 with 8 and goes up by 10: #808080 is 128, step 12, index 244. Three digits are doubled,
  // and any text that is not a colour gives no parameters.
  const Case cases[] = {
      {"#3d9a6a", ColorProfile::TrueColor, "38;2;61;154;106"},
      {"#FFF", ColorProfile::TrueColor, "38;2;255;255;255"},
      {"#3d9a6a", ColorProfile::None, ""},
      {"not a colour", ColorProfile::TrueColor, ""},
      {"#12345", ColorProfile::ANSI256, ""},
      {"#000000", ColorProfile::ANSI256, "38;5;16"},
      {"#ffffff", ColorProfile::ANSI256, "38;5;231"},
      {"#ff0000", ColorProfile::ANSI256, "38;5;196"},
      {"#5f87af", ColorProfile::ANSI256, "38;5;67"},   // exactly a cube colour
      {"#808080", ColorProfile::ANSI256, "38;5;244"},  // a grey is nearer on the ramp
      {"#3d9a6a", ColorProfile::ANSI256, "38;5;65"},
      {"#000000", ColorProfile::ANSI16, "30"},
      {"#ffffff", ColorProfile::ANSI16, "97"},
      {"#ff0000", ColorProfile::ANSI16, "91"},
      {"#c45c5c", ColorProfile::ANSI16, "31"},  // a muted red stays red, not grey
      {"#0000ff", ColorProfile::ANSI16, "94"},
  };
  for (const Case& c : cases) {
    // The same hex value stands in several rows, so the profile is needed to tell them apart.
    SCOPED_TRACE(std::string(c.hex) + " " + std::to_string(static_cast<int>(c.profile)));
    EXPECT_EQ(foregroundParams(c.hex, c.profile), c.want);
  }
}

TEST(StyleTest, RendersEachProfile) {
  struct Case {
    const char* name;
    ColorProfile profile;
    const char* want;
  };
  // Bold and colour share one escape, with bold first. Without colour support bold goes too, and
  // no reset is left behind.
  const Case cases[] = {
      {"none", ColorProfile::None, "hi"},
      {"16", ColorProfile::ANSI16, "\x1b[1;36mhi\x1b[0m"},
      {"256", ColorProfile::ANSI256, "\x1b[1;38;5;65mhi\x1b[0m"},
      {"true", ColorProfile::TrueColor, "\x1b[1;38;2;61;154;106mhi\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Style(c.profile).bold().foreground("#3d9a6a").render("hi"), c.want);
  }
  // With nothing set there is no escape, not even an empty one with a reset.
  EXPECT_EQ(Style(ColorProfile::TrueColor).render("plain"), "plain");
}

TEST(StyleTest, SettersReturnChangedCopies) {
  const Style base(ColorProfile::TrueColor);
  const Style boldStyle = base.bold();
  // Had bold() changed its own object, this would come out with an escape around it.
  EXPECT_EQ(base.render("x"), "x");
  EXPECT_EQ(boldStyle.render("x"), "\x1b[1mx\x1b[0m");
}

TEST(StyleTest, EveryLineCarriesItsOwnEscape) {
  const Style s = Style(ColorProfile::TrueColor).foreground("#c45c5c");
  // The reset stands before the newline and the colour is opened again after it, so a line can be
  // padded or framed without colour running into what follows.
  EXPECT_EQ(s.render("ab\ncd"), "\x1b[38;2;196;92;92mab\x1b[0m\n\x1b[38;2;196;92;92mcd\x1b[0m");
  // Without a fixed width the lines are filled to the widest one, outside the escape.
  EXPECT_EQ(s.render("abc\nd"), "\x1b[38;2;196;92;92mabc\x1b[0m\n\x1b[38;2;196;92;92md\x1b[0m  ");
}

TEST(WidthTest, SymbolsTheProgramPrints) {
  struct Case {
    const char* text;
    int want;
  };
  // Escapes take no columns: the hyperlink row counts only \"link\", 4. Widths add up per cluster,
  // so two wide characters give 4, and the thumb with a skin tone gives 2 + 2 = 4.
  const Case cases[] = {
      {"█", 1},
      {"░", 1},
      {"—", 1},
      {"⚡", 2},
      {"✓", 1},
      {"✗", 1},
      {"●", 1},
      {"·", 1},
      {"…", 1},
      {"↓", 1},
      {"↑", 1},
      {"→", 1},
      {"╭─╮│╰─╯", 7},
      {"", 0},
      {"e\xcc\x81", 1},  // e + combining acute
      {"中文", 4},
      {"\x1b[1;38;2;1;2;3mab\x1b[0m", 2},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"\xff", 1},  // a stray byte shows as one replacement character
      // Grapheme clusters, as tmux 3.3 lays them out (see width.hpp).
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // ZWJ family: one emoji
      {"\U0001F3F3\uFE0F\u200D\U0001F308", 1},            // rainbow flag: its first symbol
      {"\U0001F1FA\U0001F1F8", 2},                        // a flag: two regional indicators
      {"a\u0301\u0302\u0303", 1},                         // combining marks
      {"\u2764\uFE0F", 1},                                // VS16 does not widen
      {"\u26A1\uFE0E", 2},                                // nor VS15 narrow
      {"\U0001F44D\U0001F3FD", 4},                        // a skin tone takes its own cell
      {"\u1100\u1161\u11A8", 2},                          // a Hangul syllable from jamo
      {"1\uFE0F\u20E3", 1},                               // keycap
      {"\x1b", 0},                                        // a lone ESC
      {"a\x1b\x1b[0mb", 2},                               // ESC before ESC starts nothing
      {"\x1b(Bx", 1},                                     // charset designation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(displayWidth(c.text), c.want);
  }
}

TEST(WidthTest, ClustersStayWhole) {
  // Three emoji of 4 bytes and two joiners of 3 bytes make 18 bytes, all one cluster. It starts at
  // byte 1, after the \"x\", so the accented letter starts at 19.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string text = "x" + family + "e\u0301";
  const Cluster first = clusterAt(text, 0);
  EXPECT_EQ(first.length, 1u);
  const Cluster emoji = clusterAt(text, 1);
  EXPECT_EQ(emoji.length, family.size());
  EXPECT_EQ(emoji.width, 2);
  const Cluster accented = clusterAt(text, 1 + family.size());
  EXPECT_EQ(accented.length, 3u);
  EXPECT_EQ(accented.width, 1);
}

TEST(WidthTest, EscapesCompleteOrNot) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t length;
    bool complete;
  };
  // The length counts the bytes that belong to the escape, even when it is incomplete: \"\\x1b[1\"
  // before a newline is 3, and the newline stays text. The last row is split into two literals
  // because \"\\x1b7\" would be read as a single hex escape.
  const Case cases[] = {
      {"sgr", "\x1b[1;31mx", 7, true},
      {"lone at the end", "\x1b", 1, false},
      {"before another escape", "\x1b\x1b[0m", 1, false},
      {"before a UTF-8 lead byte", "\x1b\xc3\xa9", 1, false},
      {"csi cut short", "\x1b[12;", 5, false},
      {"csi broken by a control", "\x1b[1\nx", 3, false},
      {"osc with BEL", "\x1b]0;t\ax", 6, true},
      {"osc with ST", "\x1b]0;t\x1b\\x", 7, true},
      {"osc unterminated", "\x1b]0;title", 9, false},
      {"two bytes",
       "\x1b"
       "7x",
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Escape e = escapeAt(c.text, 0);
    EXPECT_EQ(e.length, c.length);
    EXPECT_EQ(e.complete, c.complete);
  }
  EXPECT_EQ(dropBrokenEscapes("a\x1b[31mb\x1b"), "a\x1b[31mb");
  // The first ESC is dropped alone; the one after it starts a complete reset, which stays. The
  // sequence cut off at the end goes as a whole.
  EXPECT_EQ(dropBrokenEscapes("a\x1b\x1b[0m\x1b[1"), "a\x1b[0m");
}

TEST(WidthTest, StripAnsi) {
  EXPECT_EQ(stripAnsi("\x1b[1;36mhi\x1b[0m there"), "hi there");
  EXPECT_EQ(stripAnsi("a\x1b]0;title\a b"), "a b");
  // The \"[\" goes with its ESC and does not turn up as text.
  EXPECT_EQ(stripAnsi("cut\x1b["), "cut");  // an unfinished sequence at the end
  EXPECT_EQ(stripAnsi("plain ✓"), "plain ✓");
}

TEST(WrapTest, BreaksAtSpacesAndLongWordsByColumns) {
  struct Case {
    const char* name;
    const char* line;
    int columns;
    std::vector<std::string> want;
  };
  // Spaces at a break vanish, but those inside a line stay. In \"ab cdefghij\" the long word
  // starts on a line of its own and is then cut every 4 columns. Two wide characters need 4
  // columns, so at 3 each stands alone with a column left over. The emoji after \"ab\" would reach
  // column 4, so it moves down whole. Empty input gives one empty line, not none.
  const std::vector<Case> cases = {
      {"fits", "a b", 3, {"a b"}},
      {"at a space", "aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"inner spacing kept", "Live  ONLINE   Share  ENABLED", 15, {"Live  ONLINE", "Share  ENABLED"}},
      {"long word", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"long word after text", "ab cdefghij", 4, {"ab", "cdef", "ghij"}},
      {"wide glyphs", "中文中文", 3, {"中", "文", "中", "文"}},
      {"clusters are not split", "ab\U0001F468\u200D\U0001F469cd", 3, {"ab", "\U0001F468\u200D\U0001F469c", "d"}},
      {"combining mark stays with its base", "abe\u0301f", 3, {"abe\u0301", "f"}},
      {"trailing spaces", "ab    ", 3, {"ab"}},
      {"empty", "", 3, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrapLine(c.line, c.columns), c.want);
  }
}

TEST(WrapTest, RunningEscapeIsClosedAndReopenedPerLine) {
  // The escapes do not count when wrapping: \"red red\" fills the 7 columns exactly. The first
  // line gains a reset and the second a repeated colour, while the reset already at the end is not
  // doubled.
  const auto lines = closeSgrPerLine(wrapLine("\x1b[31mred red red\x1b[0m", 7));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\x1b[31mred red\x1b[0m");
  EXPECT_EQ(lines[1], "\x1b[31mred\x1b[0m");
}

// Regression: a line ending in a lone ESC swallowed the reset that styling appends after it, and
// every later column of the box was off.
TEST(StyleTest, LineEndingInLoneEscapeKeepsTheReset) {
  const Style box = Style(ColorProfile::TrueColor).foreground("#c45c5c").roundedBorder("#3d9a6a").width(10);
  // Two kinds of broken ending: a lone ESC, and a colour sequence without its final letter.
  const std::string out = box.render("abc\x1b\nx\x1b[31");
  for (const std::string& line : linesOf(out)) {
    SCOPED_TRACE(line);
    // The 10 columns of width() and one for each side border.
    EXPECT_EQ(displayWidth(line), 12);
    // A lone ESC left in the text would sit right before the ESC of the reset, which is the pair
    // looked for here.
    EXPECT_EQ(line.find("\x1b\x1b"), std::string::npos);
  }
  EXPECT_EQ(stripAnsi(out), "╭──────────╮\n│abc       │\n│x         │\n╰──────────╯");
}

// The dashboard panel's shape: a fixed width of 72 with one column of padding and a border.
TEST(StyleTest, FixedWidthBoxAroundMixedLines) {
  const std::string accent = "#3d9a6a";
  for (const ColorProfile profile :
       {ColorProfile::None, ColorProfile::ANSI16, ColorProfile::ANSI256, ColorProfile::TrueColor}) {
    SCOPED_TRACE(static_cast<int>(profile));
    // Styled pieces inside the content bring their own escapes, so the box has to wrap and pad
    // text whose byte count is far from its width.
    const Style value = Style(profile).bold().foreground("#e8eef5");
    const std::string content =
        "Node  " + value.render("my-node") + "\n" + "XP    " + Style(profile).foreground(accent).render("█████░░░░░░") +
        " 45%\n\nCredits  12.000000 ZLC ⚡ ✓ ✗ ● · … ↓ ↑ →\n" + std::string(150, 'x') + "\n" +
        "Error     a very long error body that goes on and on " + value.render("past the edge") +
        " of the box and wraps onto further lines of the "
        "panel\n中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文";
    // The 72 columns include the padding but not the border: 70 for text, 2 for padding, and 2
    // more for the border make the 74 checked below.
    const Style box = Style(profile).roundedBorder(accent).padding(0, 1).width(72);
    const std::string out = box.render(content);
    const auto lines = linesOf(out);
    ASSERT_GE(lines.size(), 10u);
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_EQ(displayWidth(line), 74);
      // No running escape reaches the right border.
      const std::string plain = stripAnsi(line);
      ASSERT_GE(plain.size(), 3u);
    }
    // \"─\" is three bytes in UTF-8, so std::string's count-and-char constructor cannot repeat it.
    EXPECT_EQ(
        stripAnsi(lines.front()), "╭" + [] {
          std::string s;
          for (int i = 0; i < 72; ++i) s += "─";
          return s;
        }() + "╮");
    // One column of padding, \"Node\", two spaces and \"my-node\" take 1 + 4 + 2 + 7 = 14 of the
    // 72 columns.
    EXPECT_EQ(stripAnsi(lines[1]), "│ Node  my-node" + std::string(72 - 14, ' ') + "│");
    // The empty line in the content keeps its row and is filled to the full width.
    EXPECT_EQ(stripAnsi(lines[3]), "│" + std::string(72, ' ') + "│");
    EXPECT_EQ(stripAnsi(lines[5]), "│ " + std::string(70, 'x') + " │");
    EXPECT_EQ(stripAnsi(lines[7]), "│ " + std::string(10, 'x') + std::string(60, ' ') + " │");
    if (profile != ColorProfile::None) {
      // Each border piece opens and closes its own colour; content escapes end before it.
      for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        // The first and last lines are left out of this loop because they hold corners and \"─\",
        // no \"│\" to search for.
        const std::string& line = lines[i];
        const std::string tail = line.substr(line.rfind('\x1b'));
        EXPECT_EQ(tail, "\x1b[0m");
        // The 3 is the size of \"│\" in bytes, so the first reset must follow the left border
        // directly.
        EXPECT_EQ(line.find("\x1b[0m"), line.find("│") + 3) << "left border closes at once";
      }
    } else {
      // The styled pieces in the content were made with the same profile, so they must be free of
      // escapes as well.
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
    }
  }
}

TEST(StyleTest, PaddingAndWidthWithoutBorder) {
  const Style s = Style().padding(1, 2).width(10);
  // One empty row above and below, two columns at each side, all within the width of 10: 2 +
  // \"ab\" + 4 to fill + 2.
  EXPECT_EQ(s.render("ab"), std::string(10, ' ') + "\n  ab" + std::string(6, ' ') + "\n" + std::string(10, ' '));
  // Without width() the box fits its widest line: \"bcd\" and two columns of padding make the 5
  // dashes. No escapes are expected here, although the border is given a colour.
  EXPECT_EQ(Style().padding(0, 1).roundedBorder("#3d9a6a").render("a\nbcd"), "╭─────╮\n│ a   │\n│ bcd │\n╰─────╯");
}

}  // namespace
}  // namespace tideloom::style
