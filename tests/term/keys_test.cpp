/*
 * Exercises KeyDecoder, which turns a terminal's raw bytes, cut into reads at arbitrary places,
 * into key names. feed() returns the keys that are certain and holds back an unfinished rest,
 * which pending() reports; timeout() then settles that rest, and patience() tells how long to wait
 * for it. Tables fix the names for given bytes. Other tests cut the same bytes at every position
 * and require the same keys as from one read.
 */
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
  // The second parameter of a modified key is 1 plus the modifiers: 2 is shift, 3 alt and 5 ctrl,
  // so "1;5A" is ctrl+up. An old-style mouse report is ESC [ M and three more bytes, which must go
  // with it or they would come out as typed keys. A control or a new ESC breaks off an unfinished
  // sequence and is decoded in its own right, so ctrl+c gets through.
  const std::vector<Case> cases = {
      {"letters", {"apP"}, {"a", "p", "P"}},
      {"ctrl+c and friends", {"\x03\x01\x1a"}, {"ctrl+c", "ctrl+a", "ctrl+z"}},
      {"enter tab backspace", {"\r\t\x7f\x08"}, {"enter", "tab", "backspace", "backspace"}},
      {"space", {" "}, {" "}},
      {"utf-8", {"é✓"}, {"é", "✓"}},
      {"utf-8 split", {"\xe2\x9c", "\x93"}, {"✓"}},
      {"alt", {"\x1bp\x1bP\x1bp"}, {"alt+p", "alt+P", "alt+p"}},
      {"alt+ctrl", {"\x1b\x03"}, {"alt+ctrl+c"}},
      {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {"up", "down", "right", "left"}},
      {"application arrows", {"\x1bOA\x1bOD"}, {"up", "left"}},
      {"modified arrow", {"\x1b[1;5A\x1b[1;3C"}, {"ctrl+up", "alt+right"}},
      {"tilde keys", {"\x1b[3~\x1b[5~\x1b[15~\x1b[24~"}, {"delete", "pgup", "f5", "f12"}},
      {"function keys", {"\x1bOP\x1b[1;2S"}, {"f1", "shift+f4"}},
      {"sequence split across reads", {"\x1b", "[", "A"}, {"up"}},
      {"esc esc", {"\x1b\x1b[A"}, {"esc", "up"}},
      {"bracketed paste dropped", {"x\x1b[200~q r\tp\r\x1b[A\x1b[201~y"}, {"x", "y"}},
      {"paste end split", {"\x1b[200~qq\x1b[2", "01~z"}, {"z"}},
      {"paste start inside a paste", {"\x1b[200~q\x1b[20", "0~q\x1b[201~z"}, {"z"}},
      {"ctrl+c inside a paste", {"\x1b[200~q\x03q\x1b[201~z"}, {"ctrl+c", "z"}},
      {"sgr mouse dropped", {"\x1b[<0;10;5M\x1b[<0;10;5ma"}, {"a"}},
      {"x10 mouse dropped", {"\x1b[M !!b"}, {"b"}},
      {"x10 mouse split", {"\x1b[M ", "!!c"}, {"c"}},
      {"focus events dropped", {"\x1b[I\x1b[Od"}, {"d"}},
      {"unknown csi dropped", {"\x1b[99zq"}, {"q"}},
      {"csi broken by a control", {"\x1b[1\x03"}, {"ctrl+c"}},
      {"csi broken by another escape", {"\x1b[1\x1b[A"}, {"up"}},
      {"ss3 broken by a control", {"\x1bO\x03"}, {"alt+O", "ctrl+c"}},
      // Strings a terminal sends in reply are not typed keys, whatever they hold.
      {"colour report", {"\x1b]11;rgb:0/0/0\aq"}, {"q"}},
      {"colour report ended by ST", {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\q"}, {"q"}},
      {"decrqss reply", {"\x1bP1$r2 q\x1b\\p"}, {"p"}},
      {"apc pm sos", {"\x1b_rq\a\x1b^rq\x1b\\\x1bXrq\ap"}, {"p"}},
      {"title report in utf-8", {"\x1b]lé✓q\x1b\\x"}, {"x"}},
      {"reply split in pieces", {"\x1b", "]11;rgb:", "0/0/0\x1b", "\\q"}, {"q"}},
      {"reply of every byte", {"\x1b]" + std::string(5000, 'q') + "\a"}, {}},
      {"ctrl+c breaks a reply off", {"\x1b]11;rg\x03q"}, {"ctrl+c", "q"}},
      {"another escape breaks a reply off", {"\x1b]11;rg\x1b[Aq"}, {"up", "q"}},
      {"alt+] then a control", {"\x1b]\x03"}, {"alt+]", "ctrl+c"}},
      {"alt+] then an arrow", {"\x1b]\x1b[A"}, {"alt+]", "up"}},
      {"invalid utf-8 dropped",
       {"\xff"
        "a\xe2"
        "b"},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, so that nothing held back by one case leaks into the next.
    KeyDecoder decoder;
    Names got;
    for (const std::string& chunk : c.chunks) {
      for (std::string& key : decoder.feed(chunk)) got.push_back(std::move(key));
    }
    EXPECT_EQ(got, c.want);
    // The keys above came without a timeout, and nothing may be left waiting after the last byte.
    EXPECT_FALSE(decoder.pending());
  }
}

// Every way of splitting the bytes across reads gives the keys of one read.
std::pair<Names, Names> splitAt(const std::string& bytes, std::size_t at) {
  KeyDecoder whole;
  // The timeout counts as part of the result, so bytes that end in a lone ESC or a cut sequence
  // are compared too.
  Names once = whole.feed(bytes);
  for (std::string& k : whole.timeout()) once.push_back(std::move(k));
  KeyDecoder split;
  Names twice = split.feed(bytes.substr(0, at));
  // With `at` at 0 or at the full length one of the two reads is empty, which must change nothing.
  for (std::string& k : split.feed(bytes.substr(at))) twice.push_back(std::move(k));
  for (std::string& k : split.timeout()) twice.push_back(std::move(k));
  return {once, twice};
}

// Regression: an unfinished CSI longer than 64 bytes was dropped as noise while the same
// sequence in one read was decoded, and the rest of it came out as typed keys.
TEST(KeyDecoderTest, LongCsiSplitAcrossReadsGivesTheSameKeys) {
  const std::string params(100, '1');
  // One sequence ends in a tilde, one in an arrow's letter, and one is broken off by ctrl+c; each
  // is longer than 64 bytes.
  for (const std::string& bytes :
       {"\x1b[" + params + "~q", "\x1b[" + params + "Aq", "\x1b[" + std::string(70, ';') + "\x03"}) {
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(at);
      const auto [once, twice] = splitAt(bytes, at);
      EXPECT_EQ(twice, once);
    }
    // Equal results could both be wrong, so this also checks that the key behind the long sequence
    // comes through.
    EXPECT_EQ(splitAt(bytes, 0).first.back(), bytes.back() == 'q' ? "q" : "ctrl+c");
  }
  KeyDecoder decoder;
  // ESC and [ are 2 bytes and the final A is 1, so kLongestCsi - 3 digits bring the sequence to
  // exactly the limit.
  EXPECT_EQ(decoder.feed("\x1b[" + std::string(KeyDecoder::kLongestCsi - 3, '1') + "A"), Names{"up"})
      << "the longest sequence that is still a key";
}

TEST(KeyDecoderTest, KeysDoNotDependOnTheSplit) {
  // Some samples stop midway on purpose: the third ends in a lone ESC, and the last inside a paste
  // whose end marker is cut. No names are listed, since only the agreement between one read and
  // two is tested.
  const std::string samples[] = {
      "a\x1b[1;5A\x1bOP\xe2\x9c\x93\x1b\x1b[3~\x1bp",
      "\x1b[200~pasted \x1b[201~x\x1b[M !!y",
      "\x1b[<0;1;2M\x1b[I\x1b\xe2\x9c\x93\xff\x1b",
      "\x1b]11;rgb:0/0/0\aq\x1bP1$r2 q\x1b\\r\x1b_a\x1b\\\x1b^b\a\x1bXc\x1b\\p",
      "\x1b]11;r\x03\x1b]\x1b[A\x1b]x\x1bOA\x1b]\x1b\\",
      "\x1b[200~a\x03b\x1b[20\x1b[201~\x03\x1b[200~\x1b[201",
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
  // Lead bytes of characters of two, three and four bytes, each lacking its last byte.
  for (const char* bytes : {"\x1b\xc3", "\x1b\xe2\x9c", "\x1b\xf0\x9f\x98"}) {
    // Leaves the ESC out of the trace message.
    SCOPED_TRACE(bytes + 1);
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed(bytes).empty());
    // The ESC becomes a key of its own and the broken character is dropped.
    EXPECT_EQ(decoder.timeout(), Names{"esc"});
  }
  KeyDecoder decoder;
  // The same lead byte with its second byte makes é, and the ESC before it then means alt.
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
  // ESC with [, P or ] may be an alt key or the start of a sequence, and only silence decides for
  // the key. Once a parameter has followed, as in "ESC [ 1 ;", it can no longer be a typed key, so
  // the timeout drops it.
  const Case cases[] = {
      {"lone esc", "\x1b", {}, {"esc"}},
      {"esc then [", "\x1b[", {}, {"alt+["}},
      {"esc then P: a DCS or alt+P", "\x1bP", {}, {"alt+P"}},
      {"esc then ]: an OSC or alt+]", "\x1b]", {}, {"alt+]"}},
      {"unfinished csi", "\x1b[1;", {}, {}},
      {"half a character", "\xe2\x9c", {}, {}},
      {"alt+p needs no wait", "\x1bp", {"alt+p"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed(c.bytes), c.beforeTimeout);
    // Holds because each case is either decoded at once or held back entirely, never a bit of
    // both.
    EXPECT_EQ(decoder.pending(), c.beforeTimeout.empty());
    EXPECT_EQ(decoder.timeout(), c.atTimeout);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.feed("k"), Names{"k"}) << "the decoder goes on after a timeout";
  }
}

// A paste or a reply string whose end never comes is over once it has been silent a while;
// the keys after it are keys again.
TEST(KeyDecoderTest, UnendedPasteOrReplyEndsAtTheTimeout) {
  // The last start breaks off within the paste's end marker; the q that follows shows that it was
  // no marker, and the paste goes on.
  for (const char* start : {"\x1b[200~qqq", "\x1b]11;rgb:0/0", "\x1bP1$r", "\x1bXsos", "\x1b[200~q\x1b[20"}) {
    SCOPED_TRACE(start + 1);
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed(start).empty());
    EXPECT_TRUE(decoder.feed("q").empty()) << "still inside";
    // Inside a paste or a reply the longer wait applies, so that a slow one is not cut short and
    // its rest read as keys.
    EXPECT_EQ(decoder.patience(), KeyDecoder::kUnendedWait);
    // What was held is discarded, not handed out as keys.
    EXPECT_TRUE(decoder.timeout().empty());
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.feed("q"), Names{"q"});
  }
  KeyDecoder decoder;
  decoder.feed("\x1b");
  EXPECT_EQ(decoder.patience(), KeyDecoder::kEscapeWait) << "a lone ESC waits only briefly";
}

// Regression: a paste whose end marker never came swallowed every key, Ctrl+C included.
TEST(KeyDecoderTest, CtrlCInAPasteIsNeverSwallowed) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b[200~pasted q").empty());
  // Ctrl+C comes out at once, before the paste has ended.
  EXPECT_EQ(decoder.feed("\x03"), Names{"ctrl+c"});
  EXPECT_TRUE(decoder.pending()) << "the paste goes on";
  // This q still belongs to the paste; only the one after the end marker is a key.
  EXPECT_TRUE(decoder.feed("q\x1b[201~").empty());
  EXPECT_EQ(decoder.feed("q"), Names{"q"});
}

// Regression: a late colour report resumed sharing (its "r") and a DECRQSS reply quit (its
// "q"), read as alt+] or alt+P and then typed keys.
TEST(KeyDecoderTest, ReplyStringsSplitAtEveryByteGiveNoKeys) {
  // The five kinds of string (OSC, DCS, APC, PM and SOS), some ended by BEL and some by ESC and a
  // backslash. The texts contain r or q, which would show up if they leaked out.
  for (const std::string reply :
       {"\x1b]11;rgb:0000/0000/0000\a", "\x1bP1$r0 q\x1b\\", "\x1b_rq\x1b\\", "\x1b^rq\a", "\x1bXrq\x1b\\"}) {
    // The "a" shows that keys before the reply survive, the "b" that its end was recognised.
    const std::string bytes = "a" + reply + "b";
    // The positions include those between an ESC and the byte after it, at the start and within
    // the two-byte ending.
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      SCOPED_TRACE(::testing::Message() << reply.substr(1) << " split at " << at);
      const auto [once, twice] = splitAt(bytes, at);
      EXPECT_EQ(once, (Names{"a", "b"}));
      EXPECT_EQ(twice, once);
    }
  }
}

}  // namespace
}  // namespace tideloom::term
