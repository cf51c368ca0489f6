#include "term/frame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tideloom::term {
namespace {

const std::string kBegin = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";

TEST(FrameWriterTest, RewritesOnlyChangedLines) {
  struct Step {
    const char* view;
    std::string want;
  };
  const Step steps[] = {
      {"one\ntwo\nthree", kBegin + "\rone\x1b[K\r\n\rtwo\x1b[K\r\n\rthree\x1b[K" + kEnd},
      {"one\ntwo\nthree", ""},                                        // identical: nothing
      {"one\nTWO\nthree", kBegin + "\x1b[1A\rTWO\x1b[K" + kEnd},      // up one from the last line
      {"ONE\nTWO\nthree\nfour", kBegin + "\x1b[1A\rONE\x1b[K\r\n\r\n\r\n\rfour\x1b[K" + kEnd},
      {"ONE\nTWO", kBegin + "\x1b[2A\r\r\n\x1b[J\x1b[1A" + kEnd},  // shorter: clear below
      {"ONE\nTWO\n", kBegin + "\r\n\r\x1b[K" + kEnd},                 // a final newline is a line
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
  EXPECT_EQ(writer.next(""), kBegin + "\r\x1b[K" + kEnd);
  EXPECT_EQ(writer.next(""), "");
}

}  // namespace
}  // namespace tideloom::term
