#include "term/keys.hpp"

#include <gtest/gtest.h>

#include <string>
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
