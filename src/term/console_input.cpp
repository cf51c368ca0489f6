/*
 * Rewrites console records as the bytes a terminal would send. decode takes the events in order: a
 * key press with a UTF-16 unit goes through appendUnit and comes out as UTF-8, one with only a
 * virtual key becomes an escape sequence, and a resize just sets a flag. A high surrogate is kept
 * between calls, so a pair split over two batches still joins; one decoder must therefore see one
 * console's events in sequence.
 */
#include "term/console_input.hpp"

#include <string_view>

#include "support/utf8.hpp"

namespace tideloom::term {
namespace {

// The sequences an xterm sends for the keys a console reports by code only.
std::string_view sequenceOf(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case 0x21:
      return "\x1b[5~";  // VK_PRIOR
    case 0x22:
      return "\x1b[6~";  // VK_NEXT
    case 0x23:
      return "\x1b[F";  // VK_END
    case 0x24:
      return "\x1b[H";  // VK_HOME
    case 0x25:
      return "\x1b[D";  // VK_LEFT
    case 0x26:
      return "\x1b[A";  // VK_UP
    case 0x27:
      return "\x1b[C";  // VK_RIGHT
    case 0x28:
      return "\x1b[B";  // VK_DOWN
    case 0x2d:
      return "\x1b[2~";  // VK_INSERT
    case 0x2e:
      return "\x1b[3~";  // VK_DELETE
    case 0x70:
      return "\x1bOP";  // VK_F1
    case 0x71:
      return "\x1bOQ";
    case 0x72:
      return "\x1bOR";
    case 0x73:
      return "\x1bOS";
    case 0x74:
      return "\x1b[15~";  // VK_F5
    case 0x75:
      return "\x1b[17~";
    case 0x76:
      return "\x1b[18~";
    case 0x77:
      return "\x1b[19~";
    case 0x78:
      return "\x1b[20~";
    case 0x79:
      return "\x1b[21~";
    case 0x7a:
      return "\x1b[23~";
    case 0x7b:
      return "\x1b[24~";  // VK_F12
    default:
      return "";
  }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

}  // namespace

// Holds a high surrogate back until the next unit decides its fate. A half without its partner is
// written as U+FFFD, so no surrogate ever reaches the UTF-8 output.
void ConsoleInputDecoder::appendUnit(std::string& out, char16_t unit, bool alt) {
  if (isHighSurrogate(unit)) {
    if (highSurrogate_ != 0) support::utf8::append(out, U'\uFFFD');
    highSurrogate_ = unit;
    return;
  }
  char32_t codePoint = unit;
  if (isLowSurrogate(unit)) {
    if (highSurrogate_ == 0) {
      codePoint = U'\uFFFD';
    } else {
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      codePoint = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xd800) << 10) + (unit - 0xdc00);
    }
  } else if (highSurrogate_ != 0) {
    support::utf8::append(out, U'\uFFFD');
  }
  highSurrogate_ = 0;
  // The ESC follows any U+FFFD written for an abandoned half, so that Alt applies to this
  // character and not to the replacement.
  if (alt) out += '\x1b';
  support::utf8::append(out, codePoint);
}

ConsoleInputDecoder::Decoded ConsoleInputDecoder::decode(std::span<const ConsoleEvent> events) {
  Decoded out;
  for (const ConsoleEvent& event : events) {
    if (event.kind == ConsoleEvent::Kind::Resize) out.resized = true;
    // Releases are skipped, or a key that reports both press and release would be typed twice.
    if (event.kind != ConsoleEvent::Kind::Key || !event.keyDown) continue;
    const int repeat = event.repeat > 0 ? event.repeat : 1;
    for (int i = 0; i < repeat; ++i) {
      // The unit takes precedence over the virtual key, so a record that carries both is written
      // once.
      if (event.unit != 0) {
        appendUnit(out.bytes, event.unit, event.alt);
      } else if (std::string_view sequence = sequenceOf(event.virtualKey); !sequence.empty()) {
        if (event.alt) out.bytes += '\x1b';
        out.bytes += sequence;
      }
    }
  }
  return out;
}

}  // namespace tideloom::term
