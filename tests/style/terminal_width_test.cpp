// Widths as the terminal lays text out: every code point against the C library's wcwidth, and
// words of scripts with spacing marks, conjoining jamo and wide characters against tmux.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "style/width.hpp"
#include "tui/tmux_session.hpp"

namespace tideloom::style {
namespace {

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
  return out;
}

struct Word {
  const char* script;
  const char* text;
  int columns;
};

// Spacing marks (Mc) take a cell, non-spacing ones (Mn) none.
const std::vector<Word> kWords = {
    {"Devanagari: vowel sign i (Mc) before its consonant", "कि", 2},
    {"Devanagari: spacing vowel signs, a virama", "हिन्दी किताब", 11},
    {"Devanagari: nasal sign above (Mn)", "हिंदी", 4},
    {"Bengali: vowel sign aa and anusvara (Mc)", "বাংলা", 5},
    {"Bengali: vowel sign i (Mc)", "হিন্দি", 5},
    {"Tamil: vowel signs o and u (Mc), a virama", "கொழும்பு", 7},
    {"Tamil: vowel sign ii (Mn)", "கீ", 1},
    {"Thai: vowels and tone marks above (Mn)", "น้ำกี่", 3},
    {"Thai: a word of base letters", "ภาษาไทย", 7},
    {"Hangul: syllables", "한국어", 6},
    {"Hangul: conjoining jamo", "\u1112\u1161\u11AB\u1100\u1173\u11AF", 4},
    {"CJK and emoji presentation", "中文⚡", 6},
};

TEST(TerminalWidthTest, ScriptsCountAsTheTerminalDraws) {
  for (const Word& w : kWords) {
    SCOPED_TRACE(w.script);
    EXPECT_EQ(displayWidth(w.text), w.columns) << w.text;
  }
}

// Regression: spacing marks counted 0 columns, so a name with Devanagari vowel signs moved the
// box's right border (tmux and the C library count them 1).
TEST(TerminalWidthTest, EveryCodePointCountsWhatTheCLibraryCounts) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  int differ = 0;
  for (char32_t cp = 0x20; cp < 0x110000; ++cp) {
    if (cp >= 0xd800 && cp < 0xe000) continue;
    const int libc = ::wcwidth(static_cast<wchar_t>(cp));
    if (libc < 0) continue;  // unassigned or a control in the C library's tables
    const int ours = displayWidth(utf8(cp));
    if (ours != libc && ++differ <= 20)
      ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(cp) << ": " << ours << " not " << libc;
  }
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_EQ(differ, 0);
}

TEST(TerminalWidthTest, ScriptsCountWhatTmuxDraws) {
  if (!tui::e2e::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::vector<std::string> texts;
  for (const Word& w : kWords) texts.emplace_back(w.text);
  const auto columns = tui::e2e::tmuxColumns(texts);
  ASSERT_TRUE(columns.has_value()) << "tmux reported no cursor positions";
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    SCOPED_TRACE(kWords[i].script);
    EXPECT_EQ((*columns)[i], displayWidth(kWords[i].text)) << kWords[i].text;
  }
}

}  // namespace
}  // namespace tideloom::style
