#include <string>

#include <gtest/gtest.h>

#include "support/text.hpp"

namespace tideloom::support {
namespace {

TEST(TrimSpaceTest, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ASCII blanks and line ends", " \t\r\ntok \r\n", "tok"},
      {"no-break spaces from a web page", "\xC2\xA0tok\xC2\xA0", "tok"},
      {"U+2000 block, U+202F, U+205F, U+3000, U+0085", "\xE2\x80\x83\xE2\x80\xAFtok\xE2\x81\x9F\xE3\x80\x80\xC2\x85",
       "tok"},
      {"inner white space kept",
       " my\xC2\xA0"
       "box ",
       "my\xC2\xA0"
       "box"},
      {"not white space: zero-width space, BOM", "\xE2\x80\x8Btok\xEF\xBB\xBF", "\xE2\x80\x8Btok\xEF\xBB\xBF"},
      {"non-ASCII text at the ends", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"invalid UTF-8 left alone", "\xA0tok\xC2", "\xA0tok\xC2"},
      {"only white space", "\xC2\xA0 \xE3\x80\x80", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimSpace(c.in), c.want);
  }
}

}  // namespace
}  // namespace tideloom::support
