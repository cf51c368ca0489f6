/*
 * Checks how a view's text becomes the bytes that redraw a terminal. fitLine cuts one line to the
 * screen's width and keeps only text and colours; FrameWriter remembers the last frame and returns
 * bytes for the rows that differ. Most tests compare those results exactly, while the last one
 * plays them on a FakeTerminal and compares the screen. Because the writer carries state, the
 * order of the next() calls within a test matters.
 */
#include "term/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.hpp"
#include "style/width.hpp"
#include "support/text.hpp"
#include "term/line_fit.hpp"

namespace tideloom::term {
namespace {

using testing::FakeTerminal;

// Private mode 2026 brackets a synchronized update: a terminal that knows it shows the whole frame
// at once, without half-drawn rows.
const std::string kBegin = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// What a row of the terminal must show for a line of the view.
std::string shown(const std::string& line, int columns) {
  // Pads with blanks because FakeTerminal::row keeps trailing ones. The subtraction needs a fitted
  // line no wider than `columns`, or the cast would turn a negative count into a huge one.
  const std::string fitted = style::stripAnsi(fitLine(line, columns));
  return fitted + std::string(static_cast<std::size_t>(columns - style::displayWidth(fitted)), ' ');
}

void expectScreen(const FakeTerminal& terminal, const std::string& view, int columns) {
  const std::vector<std::string_view> lines = support::splitLines(view, support::FinalNewline::EndsLine);
  for (int r = 0; r < terminal.rows(); ++r) {
    SCOPED_TRACE(r);
    // Rows below the view's last line are compared with an empty line, so leftovers of an earlier
    // frame are caught.
    const std::string line(r < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(r)] : "");
    EXPECT_EQ(terminal.row(r), shown(line, columns));
  }
}

TEST(FitLineTest, KeepsTextAndColoursOnly) {
  struct Case {
    const char* name;
    std::string line;
    int columns;
    std::string want;
  };
  // In "ab宽" at 3 columns the wide character needs columns 3 and 4, so a blank takes the last one.
  // A joined emoji is one cluster of two columns and is kept whole. For C1 only the control U+009B
  // goes and its "31m" stays as text; the literal is split there because a hex escape would
  // swallow the digits.
  const Case cases[] = {
      {"fits", "abc", 5, "abc"},
      {"clipped", "abcdef", 4, "abcd"},
      {"wide at the margin becomes a blank", "ab宽", 3, "ab "},
      {"wide inside", "a宽b", 3, "a宽"},
      {"cluster kept whole", "a\U0001F468\u200D\U0001F469b", 3, "a\U0001F468\u200D\U0001F469"},
      {"combining mark at the margin stays", "abe\u0301", 3, "abe\u0301"},
      {"colours kept", "\x1b[31mred\x1b[0m", 10, "\x1b[31mred\x1b[0m"},
      {"clipped colour reset", "\x1b[31mredred", 3, "\x1b[31mred\x1b[0m"},
      {"cursor moves dropped", "a\x1b[2Jb\x1b[1;1Hc\x1b]0;t\x07", 10, "abc"},
      {"controls dropped", "a\rb\tc\bd\x7f", 10, "abcd"},
      {"C1 dropped",
       "a\xc2\x9b"
       "31mb",
       10, "a31mb"},
      {"lone ESC dropped", "ab\x1b", 10, "ab"},
      {"invalid byte shown as U+FFFD", "a\xff", 10, "a\xEF\xBF\xBD"},
      {"no room", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitLine(c.line, c.columns), c.want);
  }
}

TEST(FrameWriterTest, WritesOnlyTheRowsThatChanged) {
  FrameWriter writer;
  const WindowSize size{20, 4};
  // With no earlier frame the screen is cleared and each line is placed by its absolute row
  // number.
  EXPECT_EQ(writer.next("one\ntwo\nthree\n", size),
            kBegin + "\x1b[H\x1b[2J" + "\x1b[1Hone\x1b[2Htwo\x1b[3Hthree" + kEnd);
  EXPECT_EQ(writer.next("one\ntwo\nthree\n", size), "") << "nothing changed";
  EXPECT_EQ(writer.next("one\nTWO\nthree", size), kBegin + "\x1b[2H\x1b[2KTWO" + kEnd)
      << "a final newline makes no extra row";
  // Row 3 is gone from the view, so it is erased and nothing is written there.
  EXPECT_EQ(writer.next("one\nTWO", size), kBegin + "\x1b[3H\x1b[2K" + kEnd) << "a shorter frame";
  // Makes the writer forget the last frame, so the same view is drawn in full again.
  writer.invalidate();
  EXPECT_EQ(writer.next("one\nTWO", size), kBegin + "\x1b[H\x1b[2J\x1b[1Hone\x1b[2HTWO" + kEnd);
  EXPECT_EQ(writer.next("one\nTWO", {21, 4}), kBegin + "\x1b[H\x1b[2J\x1b[1Hone\x1b[2HTWO" + kEnd)
      << "a new size redraws whole";
}

TEST(FrameWriterTest, FrameIsClippedToTheHeight) {
  FrameWriter writer;
  EXPECT_EQ(writer.next("a\nb\nc\nd", {10, 2}), kBegin + "\x1b[H\x1b[2J\x1b[1Ha\x1b[2Hb" + kEnd);
  EXPECT_EQ(writer.next("a\nb\nC\nD", {10, 2}), "") << "rows below the screen are not drawn";
}

// Regression: the writer guessed how many rows a long line took and moved relatively; a wide
// character at the margin or a ZWJ emoji put every later redraw on the wrong rows (a stale
// "Uptime" inside the box, the box bottom erased).
TEST(FrameWriterTest, WideAndJoinedTextNeverMovesOtherRows) {
  const int columns = 30;
  // 26 + 4 × 2 = 34 columns on a screen of 30, so the line has to be cut.
  const std::string wide = repeat("a", 26) + repeat("宽", 4);
  const std::string zwj = repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", 20);
  const std::string top = "╭" + repeat("─", 26) + "╮";
  const std::string bottom = "╰" + repeat("─", 26) + "╯";
  // The long lines come, change places and go again, and the last view is short once more, so rows
  // 5 and 6 must end up blank.
  const std::vector<std::string> views = {
      "title\n" + top + "\n│ Uptime 1s │\n" + bottom + "\n",
      "title\n" + top + "\n│ Uptime 2s │\n" + bottom + "\n" + wide + "\n" + zwj + "\n",
      "title " + zwj + "\n" + top + "\n│ Uptime 3s │\n" + bottom + "\n" + wide + wide + "\n",
      "title\n" + top + "\n│ Uptime 4s " + wide + "│\n" + bottom + "\n",
      "title\n" + top + "\n│ Uptime 5s │\n" + bottom + "\n",
  };
  FrameWriter writer;
  // Writer and terminal live through all the views, since each output is only a difference from
  // the frame before.
  FakeTerminal terminal(columns, 8);
  for (const std::string& view : views) {
    SCOPED_TRACE(view);
    terminal.write(writer.next(view, {columns, 8}));
    expectScreen(terminal, view, columns);
  }
}

}  // namespace
}  // namespace tideloom::term
