// A Windows console's input records become the bytes a terminal sends, so that the key decoder
// names the keys alike on every platform.
#include "term/console_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/keys.hpp"

namespace tideloom::term {
namespace {

// `unit` is one UTF-16 code unit, and 0 stands for a key that has no character. A character
// outside the BMP therefore takes two such records.
ConsoleEvent key(char16_t unit, std::uint16_t virtualKey = 0, bool down = true) {
  ConsoleEvent e;
  e.kind = ConsoleEvent::Kind::Key;
  e.keyDown = down;
  e.unit = unit;
  e.virtualKey = virtualKey;
  return e;
}

ConsoleEvent alt(ConsoleEvent e) {
  e.alt = true;
  return e;
}

// One record can stand for several presses of a held key.
ConsoleEvent repeated(ConsoleEvent e, std::uint16_t times) {
  e.repeat = times;
  return e;
}

ConsoleEvent resize() {
  ConsoleEvent e;
  e.kind = ConsoleEvent::Kind::Resize;
  return e;
}

// The decoder's bytes through the key decoder, as the dashboard's loop does.
std::vector<std::string> keysOf(const std::vector<std::vector<ConsoleEvent>>& batches, bool* resized = nullptr) {
  // One pair of decoders serves all the batches, so half a surrogate pair or an unfinished
  // sequence can wait for the next read.
  ConsoleInputDecoder console;
  KeyDecoder keys;
  std::vector<std::string> names;
  for (const auto& batch : batches) {
    const ConsoleInputDecoder::Decoded decoded = console.decode(batch);
    // Set but never cleared, so one resize in any batch counts; the caller has to start from
    // false.
    if (resized != nullptr && decoded.resized) *resized = true;
    for (std::string& name : keys.feed(decoded.bytes)) names.push_back(std::move(name));
  }
  // A lone ESC is held back because it might begin a sequence. Without this last timeout the
  // "enter and escape" case would give no "esc".
  for (std::string& name : keys.timeout()) names.push_back(std::move(name));
  return names;
}

TEST(ConsoleInputTest, RecordsDecodeToTheKeysATerminalWouldSend) {
  struct Case {
    const char* name;
    std::vector<std::vector<ConsoleEvent>> batches;
    std::vector<std::string> want;
  };
  // A unit other than 0 is taken as the character, while unit 0 leaves only the virtual-key code
  // to go by: 0x26 gives "up", and 0x10 (shift) gives nothing. The pair d83d, de00 makes U+1F600,
  // in one batch or across two. A half without its partner becomes U+FFFD, and the "a" behind it
  // is still delivered.
  const std::vector<Case> cases = {
      {"letters, key-up records ignored", {{key(u'p'), key(u'p', 0, false), key(u'q')}}, {"p", "q"}},
      {"ctrl+c arrives as its control character", {{key(0x03, 0x43)}}, {"ctrl+c"}},
      {"enter and escape", {{key(u'\r', 0x0d), key(0x1b, 0x1b)}}, {"enter", "esc"}},
      {"a VT sequence in virtual-terminal input mode", {{key(0x1b), key(u'['), key(u'A')}}, {"up"}},
      {"arrows by code where that mode is off",
       {{key(0, 0x26), key(0, 0x25), key(0, 0x28), key(0, 0x27)}},
       {"up", "left", "down", "right"}},
      {"editing and function keys by code",
       {{key(0, 0x2e), key(0, 0x21), key(0, 0x70), key(0, 0x7b)}},
       {"delete", "pgup", "f1", "f12"}},
      {"shift, ctrl and other keys without a character", {{key(0, 0x10), key(0, 0x11), key(0, 0x5b)}}, {}},
      {"left alt with a letter", {{alt(key(u'p'))}}, {"alt+p"}},
      {"a held key repeats", {{repeated(key(u'r'), 3)}}, {"r", "r", "r"}},
      {"non-ASCII as UTF-8", {{key(u'é'), key(u'✓')}}, {"é", "✓"}},
      {"a surrogate pair in one read", {{key(0xd83d), key(0xde00)}}, {"😀"}},
      {"a surrogate pair split across reads", {{key(0xd83d)}, {key(0xde00)}}, {"😀"}},
      {"a lone low surrogate", {{key(0xde00), key(u'a')}}, {"\xEF\xBF\xBD", "a"}},
      {"a high surrogate cut off by another character", {{key(0xd83d), key(u'a')}}, {"\xEF\xBF\xBD", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keysOf(c.batches), c.want);
  }
}

TEST(ConsoleInputTest, WindowSizeRecordsSayTheWindowChanged) {
  bool resized = false;
  // The resize record gives no key of its own and does not disturb the key that follows it in the
  // same batch.
  EXPECT_EQ(keysOf({{resize(), key(u'q')}}, &resized), std::vector<std::string>{"q"});
  EXPECT_TRUE(resized);
  ConsoleInputDecoder console;
  // A fresh decoder given only a key must not report a resize.
  EXPECT_FALSE(console.decode(std::vector<ConsoleEvent>{key(u'q')}).resized);
}

}  // namespace
}  // namespace tideloom::term
