#include "support/text.hpp"

#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::support {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextTest, TerminalSafe) {
  struct Case {
    const char* name;
    std::string in;
    bool keepNewlines;
    std::string want;
  };
  const Case cases[] = {
      {"plain text", "node-1 ONLINE", false, "node-1 ONLINE"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07x", false, kFffd + "[2J" + kFffd + "]0;title" + kFffd + "x"},
      {"newline replaced", "a\nb", false, "a" + kFffd + "b"},
      {"newline kept", "a\nb", true, "a\nb"},
      // Regression: every CR of a CRLF body (an nginx error page) read as U+FFFD.
      {"CR of a CRLF line end dropped", "<html>\r\n<body>\r\n", true, "<html>\n<body>\n"},
      {"lone CR replaced", "a\rb\r", true, "a" + kFffd + "b" + kFffd},
      {"CR CR LF keeps one replacement", "a\r\r\nb", true, "a" + kFffd + "\nb"},
      {"CRLF on one line replaced whole", "a\r\nb", false, "a" + kFffd + kFffd + "b"},
      {"tab becomes a blank", "a\tb", false, "a b"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), false, "a" + kFffd + "b" + kFffd},
      {"C1 controls",
       "a\xC2\x9B"
       "31mb\xC2\x80\xC2\x9F",
       false, "a" + kFffd + "31mb" + kFffd + kFffd},
      {"first printable after C1", "\xC2\xA0\xC2\xA9", false, "\xC2\xA0\xC2\xA9"},
      {"non-ASCII kept", "\xE2\x80\x94 \xE2\x9A\xA1 \xF0\x9F\x98\x80 \xC3\xA9", false,
       "\xE2\x80\x94 \xE2\x9A\xA1 \xF0\x9F\x98\x80 \xC3\xA9"},
      {"lone 8-bit CSI byte",
       "a\x9b"
       "2Jb",
       false, "a" + kFffd + "2Jb"},
      {"truncated sequence, one per byte", "\xE2\x82", false, kFffd + kFffd},
      {"overlong ESC", "\xC0\x9B", false, kFffd + kFffd},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalSafe(c.in, c.keepNewlines), c.want);
  }
}

// Regression: bidi and format controls reached the terminal raw and could reorder what a
// server text shows ("Trojan source").
TEST(TextTest, TerminalSafeReplacesBidiAndFormatControls) {
  const char32_t spoofing[] = {0x061C, 0x200B, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E,
                               0x2066, 0x2067, 0x2068, 0x2069, 0x206A, 0x206F, 0xFEFF, 0x2028, 0x2029};
  for (const char32_t cp : spoofing) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    std::string in = "a";
    utf8::append(in, cp);
    in += "b";
    EXPECT_EQ(terminalSafe(in), "a" + kFffd + "b");
    EXPECT_EQ(terminalSafe(in, true), "a" + kFffd + "b");
  }
  // Joiners shape emoji and scripts; they stay.
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  EXPECT_EQ(terminalSafe(family), family);
  EXPECT_EQ(terminalSafe("\xE2\x80\x8C"), "\xE2\x80\x8C");
}

TEST(TextTest, HumanBytesUpToGib) {
  struct Case {
    int64_t bytes;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {1048575, "1024.00 KiB"},
      {1048576, "1.00 MiB"},
      {1073741823, "1024.00 MiB"},
      {1073741824, "1.00 GiB"},
      {5368709120, "5.00 GiB"},
      {std::numeric_limits<int64_t>::max(), "8589934592.00 GiB"},
      {-5, "-5 B"},
      {-5000, "-5000 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(humanBytesUpToGib(c.bytes), c.want);
  }
}

TEST(TextTest, TrimTrailingSlashes) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"https://x.example", "https://x.example"},
      {"https://x.example/", "https://x.example"},
      {"https://x.example///", "https://x.example"},
      {"https://x.example/api/", "https://x.example/api"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimTrailingSlashes(c.in), c.want);
  }
}

// A screen's last "\n" ends its last line; in a text every piece between breaks counts.
TEST(TextTest, SplitLinesReadsTheFinalNewlineEitherWay) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    const char* text;
    Lines endsLine;
    Lines startsLine;
  };
  const Case cases[] = {
      {"", {}, {""}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a", ""}},
      {"\n", {""}, {"", ""}},
      {"a\n\n", {"a", ""}, {"a", "", ""}},
      {"a\nb", {"a", "b"}, {"a", "b"}},
      {"\r\n b\r", {"\r", " b\r"}, {"\r", " b\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(splitLines(c.text, FinalNewline::EndsLine), c.endsLine);
    EXPECT_EQ(splitLines(c.text, FinalNewline::StartsLine), c.startsLine);
  }
}

TEST(TextTest, CaseOfAsciiLettersOnly) {
  EXPECT_TRUE(equalsIgnoringCase("Content-Encoding:", "content-encoding:"));
  EXPECT_TRUE(equalsIgnoringCase("", ""));
  EXPECT_FALSE(equalsIgnoringCase("gzip", "gzi"));
  EXPECT_FALSE(equalsIgnoringCase("x-gzip", "x_gzip"));
  EXPECT_FALSE(equalsIgnoringCase("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII, not folded
  EXPECT_EQ(toLowerAscii("HTTPS://Ex.AMPLE \xC3\x89"), "https://ex.ample \xC3\x89");
}

}  // namespace
}  // namespace tideloom::support
