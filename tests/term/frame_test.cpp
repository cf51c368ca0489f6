#include "term/frame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tideloom::term {
namespace {

const std::string kBegin = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";
const std::string kErase = "\x1b[2K";
const std::string kEraseBelow = "\x1b[J";

struct Step {
  const char* view;
  int columns;
  std::string want;
};

void play(const char* name, const std::vector<Step>& steps, const std::string& leave) {
  SCOPED_TRACE(name);
  FrameWriter writer;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.view);
    EXPECT_EQ(writer.next(s.view, s.columns), s.want);
  }
  EXPECT_EQ(writer.leave(), leave);
}

TEST(FrameWriterTest, RewritesOnlyChangedLines) {
  play("lines",
       {
           {"one\ntwo\nthree", 80, kBegin + "\r" + kEraseBelow + "one\r\ntwo\r\nthree" + kEnd},
           {"one\ntwo\nthree", 80, ""},  // identical: nothing
           {"one\nTWO\nthree", 80, kBegin + "\x1b[1A\r" + kErase + "TWO" + kEnd},
           {"ONE\nTWO\nthree\nfour", 80,
            kBegin + "\x1b[1A\r" + kErase + "ONE\r\n\r\n\r\n\r" + kEraseBelow + "four" + kEnd},
           {"ONE\nTWO", 80, kBegin + "\x1b[2A\r\r\n" + kEraseBelow + "\x1b[1A" + kEnd},  // shorter
           {"ONE\nTWO\n", 80, kBegin + "\r\n\r" + kEraseBelow + kEnd},  // a final newline is a line
       },
       "\r\r\n");
}

TEST(FrameWriterTest, LinesWiderThanTheTerminalTakeSeveralRows) {
  play("wrapped",
       {
           {"0123456789abc\nx", 10, kBegin + "\r" + kEraseBelow + "0123456789abc\r\nx" + kEnd},
           {"0123456789abc\ny", 10, kBegin + "\r" + kErase + "y" + kEnd},  // x sits on row 2
           // The first line shrinks to one row: everything from it is written again.
           {"short\ny", 10, kBegin + "\x1b[2A\r" + kEraseBelow + "short\r\ny" + kEnd},
           {"0123456789\ny", 10, kBegin + "\x1b[1A\r" + kErase + "0123456789" + kEnd},  // fits
           {"0123456789\ny", 20, kBegin + "\r" + kEraseBelow + "0123456789\r\ny" + kEnd},
       },
       "\r\r\n");
}

// Regression: a frame taller than the terminal scrolled its top out of reach, and rewriting only
// the changed lines put them on the wrong rows.
TEST(FrameWriterTest, FramesTallerThanTheTerminalAreWrittenWhole) {
  FrameWriter writer;
  EXPECT_EQ(writer.next("a\nb\nc\nd", 80, 3), kBegin + "\r" + kEraseBelow + "a\r\nb\r\nc\r\nd" + kEnd);
  EXPECT_EQ(writer.next("A\nb\nc\nd", 80, 3), kBegin + "\x1b[3A\r" + kEraseBelow + "A\r\nb\r\nc\r\nd" + kEnd);
  // Back within the height: the next frame is still written whole, then only changes again.
  EXPECT_EQ(writer.next("A\nb", 80, 3), kBegin + "\x1b[3A\r" + kEraseBelow + "A\r\nb" + kEnd);
  EXPECT_EQ(writer.next("A\nB", 80, 3), kBegin + "\r" + kErase + "B" + kEnd);
}

TEST(FrameWriterTest, FirstFrameDrawsEvenWhenEmpty) {
  FrameWriter writer;
  EXPECT_EQ(writer.next(""), kBegin + "\r" + kEraseBelow + kEnd);
  EXPECT_EQ(writer.next(""), "");
}

}  // namespace
}  // namespace tideloom::term
