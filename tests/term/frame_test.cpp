#include "term/frame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tideloom::term {
namespace {

const std::string kBegin = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";
const std::string kErase = "\x1b[2K";

TEST(FrameWriterTest, RewritesOnlyChangedLines) {
  struct Step {
    const char* view;
    std::string want;
  };
  const Step steps[] = {
      {"one\ntwo\nthree",
       kBegin + "\r" + kErase + "one\r\n\r" + kErase + "two\r\n\r" + kErase + "three" + kEnd},
      {"one\ntwo\nthree", ""},                                            // identical: nothing
      {"one\nTWO\nthree", kBegin + "\x1b[1A\r" + kErase + "TWO" + kEnd},  // up one from the last
      {"ONE\nTWO\nthree\nfour",
       kBegin + "\x1b[1A\r" + kErase + "ONE\r\n\r\n\r\n\r" + kErase + "four" + kEnd},
      {"ONE\nTWO", kBegin + "\x1b[2A\r\r\n\x1b[J\x1b[1A" + kEnd},  // shorter: clear below
      {"ONE\nTWO\n", kBegin + "\r\n\r" + kErase + kEnd},           // a final newline is a line
  };
  FrameWriter writer;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.view);
    EXPECT_EQ(writer.next(s.view), s.want);
  }
  EXPECT_EQ(writer.leave(), "\r\r\n");
}

TEST(FrameWriterTest, FirstFrameDrawsEvenWhenEmpty) {
  FrameWriter writer;
  EXPECT_EQ(writer.next(""), kBegin + "\r" + kErase + kEnd);
  EXPECT_EQ(writer.next(""), "");
}

}  // namespace
}  // namespace tideloom::term
