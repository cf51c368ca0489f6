#include "term/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tideloom::term {
namespace {

using Names = std::vector<std::string>;

TEST(KeyDecoderTest, DecodesKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // fed one after another
    Names want;
  };
  const std::vector<Case> cases = {
      {"letters", {"apP"}, {"a", "p", "P"}},
      {"ctrl+c and friends", {"\x03\x01\x1a"}, {"ctrl+c", "ctrl+a", "ctrl+z"}},
      {"enter tab backspace", {"\r\t\x7f\x08"}, {"enter", "tab", "backspace", "backspace"}},
      {"space", {" "}, {" "}},
      {"utf-8", {"é✓"}, {"é", "✓"}},
      {"utf-8 split", {"\xe2\x9c", "\x93"}, {"✓"}},
      {"alt", {"\x1bp\x1bP"}, {"alt+p", "alt+P"}},
      {"alt+ctrl", {"\x1b\x03"}, {"alt+ctrl+c"}},
      {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {"up", "down", "right", "left"}},
      {"application arrows", {"\x1bOA\x1bOD"}, {"up", "left"}},
      {"modified arrow", {"\x1b[1;5A\x1b[1;3C"}, {"ctrl+up", "alt+right"}},
      {"tilde keys", {"\x1b[3~\x1b[5~\x1b[15~\x1b[24~"}, {"delete", "pgup", "f5", "f12"}},
      {"function keys", {"\x1bOP\x1b[1;2S"}, {"f1", "shift+f4"}},
      {"sequence split across reads", {"\x1b", "[", "A"}, {"up"}},
      {"esc esc", {"\x1b\x1b[A"}, {"esc", "up"}},
      {"bracketed paste dropped", {"x\x1b[200~q ctrl\x03\x1b[A\x1b[201~y"}, {"x", "y"}},
      {"paste end split", {"\x1b[200~qq\x1b[2", "01~z"}, {"z"}},
      {"sgr mouse dropped", {"\x1b[<0;10;5M\x1b[<0;10;5ma"}, {"a"}},
      {"x10 mouse dropped", {"\x1b[M !!b"}, {"b"}},
      {"x10 mouse split", {"\x1b[M ", "!!c"}, {"c"}},
      {"focus events dropped", {"\x1b[I\x1b[Od"}, {"d"}},
      {"unknown csi dropped", {"\x1b[99zq"}, {"q"}},
      {"csi broken by a control", {"\x1b[1\x03"}, {"ctrl+c"}},
      {"csi broken by another escape", {"\x1b[1\x1b[A"}, {"up"}},
      {"ss3 broken by a control", {"\x1bO\x03"}, {"alt+O", "ctrl+c"}},
      {"invalid utf-8 dropped",
       {"\xff"
        "a\xe2"
        "b"},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    Names got;
    for (const std::string& chunk : c.chunks) {
      for (std::string& key : decoder.feed(chunk)) got.push_back(std::move(key));
    }
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(decoder.pending());
  }
}

// Every way of splitting the bytes across reads gives the keys of one read.
std::pair<Names, Names> splitAt(const std::string& bytes, std::size_t at) {
  KeyDecoder whole;
  Names once = whole.feed(bytes);
  for (std::string& k : whole.timeout()) once.push_back(std::move(k));
  KeyDecoder split;
  Names twice = split.feed(bytes.substr(0, at));
  for (std::string& k : split.feed(bytes.substr(at))) twice.push_back(std::move(k));
  for (std::string& k : split.timeout()) twice.push_back(std::move(k));
  return {once, twice};
}

// Regression: an unfinished CSI longer than 64 bytes was dropped as noise while the same
// sequence in one read was decoded, and the rest of it came out as typed keys.
TEST(KeyDecoderTest, LongCsiSplitAcrossReadsGivesTheSameKeys) {
  const std::string params(100, '1');
  for (const std::string& bytes :
       {"\x1b[" + params + "~q", "\x1b[" + params + "Aq", "\x1b[" + std::string(70, ';') + "\x03"}) {
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(at);
      const auto [once, twice] = splitAt(bytes, at);
      EXPECT_EQ(twice, once);
    }
    EXPECT_EQ(splitAt(bytes, 0).first.back(), bytes.back() == 'q' ? "q" : "ctrl+c");
  }
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed("\x1b[" + std::string(KeyDecoder::kLongestCsi - 3, '1') + "A"), Names{"up"})
      << "the longest sequence that is still a key";
}

TEST(KeyDecoderTest, KeysDoNotDependOnTheSplit) {
  const std::string samples[] = {
      "a\x1b[1;5A\x1bOP\xe2\x9c\x93\x1b\x1b[3~\x1bp",
      "\x1b[200~pasted \x1b[201~x\x1b[M !!y",
      "\x1b[<0;1;2M\x1b[I\x1b\xe2\x9c\x93\xff\x1b",
  };
  for (const std::string& bytes : samples) {
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(at);
      const auto [once, twice] = splitAt(bytes, at);
      EXPECT_EQ(twice, once);
    }
  }
}

// Regression: ESC and then the first byte of a character that never finished became the key
// "alt+\xc3", which is not UTF-8.
TEST(KeyDecoderTest, EscBeforeLoneUtf8LeadByteGivesValidNames) {
  for (const char* bytes : {"\x1b\xc3", "\x1b\xe2\x9c", "\x1b\xf0\x9f\x98"}) {
    SCOPED_TRACE(bytes + 1);
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed(bytes).empty());
    EXPECT_EQ(decoder.timeout(), Names{"esc"});
  }
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed("\x1b\xc3\xa9"), Names{"alt+\xc3\xa9"});
  EXPECT_EQ(decoder.feed("\x1b\xff"), Names{}) << "a byte that starts no character is dropped";
}

TEST(KeyDecoderTest, TimeoutTellsLoneEscapeFromAltKey) {
  struct Case {
    const char* name;
    const char* bytes;
    Names beforeTimeout;
    Names atTimeout;
  };
  const Case cases[] = {
      {"lone esc", "\x1b", {}, {"esc"}},
      {"esc then [", "\x1b[", {}, {"alt+["}},
      {"unfinished csi", "\x1b[1;", {}, {}},
      {"half a character", "\xe2\x9c", {}, {}},
      {"alt+p needs no wait", "\x1bp", {"alt+p"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed(c.bytes), c.beforeTimeout);
    EXPECT_EQ(decoder.pending(), c.beforeTimeout.empty());
    EXPECT_EQ(decoder.timeout(), c.atTimeout);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.feed("k"), Names{"k"}) << "the decoder goes on after a timeout";
  }
}

TEST(KeyDecoderTest, PasteIsDroppedEvenAfterTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b[200~qqq").empty());
  EXPECT_FALSE(decoder.pending()) << "a paste in progress needs no timer";
  EXPECT_TRUE(decoder.timeout().empty());
  EXPECT_TRUE(decoder.feed("q\x1b[201~").empty());
  EXPECT_EQ(decoder.feed("q"), Names{"q"});
}

}  // namespace
}  // namespace tideloom::term
