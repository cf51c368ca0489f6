/*
 * Checks the value of single hex digits, numbers appended at a fixed width, and the hex form of a
 * run of bytes.
 */
#include "support/hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tideloom::support {
namespace {

TEST(HexTest, DigitValues) {
  for (const char c : std::string("0123456789")) EXPECT_EQ(hexDigitValue(c), c - '0') << c;
  for (const char c : std::string("abcdef")) EXPECT_EQ(hexDigitValue(c), c - 'a' + 10) << c;
  for (const char c : std::string("ABCDEF")) EXPECT_EQ(hexDigitValue(c), c - 'A' + 10) << c;
  // The characters next to the three digit ranges, plus NUL and a byte above ASCII. The length is
  // given because the literal would otherwise end at its NUL.
  for (const char c : std::string("gG/:@`\x00\xff ", 9)) EXPECT_EQ(hexDigitValue(c), -1) << static_cast<int>(c);
}

TEST(HexTest, FixedWidthInEitherCase) {
  struct Case {
    uint32_t value;
    int digits;
    HexCase letters;
    const char* want;
  } cases[] = {
      {0x0, 2, HexCase::Lower, "00"},       {0x1b, 2, HexCase::Upper, "1B"},     {0xff, 2, HexCase::Lower, "ff"},
      {0x3c, 4, HexCase::Lower, "003c"},    {0xfffd, 4, HexCase::Lower, "fffd"}, {0xd83d, 4, HexCase::Upper, "D83D"},
      {0x12345, 4, HexCase::Lower, "2345"},  // only the low digits asked for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The leading x shows that appendHex adds to the string instead of replacing it.
    std::string out = "x";
    appendHex(out, c.value, c.digits, c.letters);
    EXPECT_EQ(out, std::string("x") + c.want);
  }
  const unsigned char digest[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hexString(digest, sizeof digest), "000fa5ff");
  EXPECT_EQ(hexString(digest, 0), "");
}

}  // namespace
}  // namespace tideloom::support
