#pragma once
// A Windows console delivers input as records, not bytes: key events that carry a UTF-16 unit
// (the bytes of a VT sequence too, in its virtual-terminal input mode) or only a virtual key code
// (arrows and function keys where that mode is off), and window size events. This turns them
// into the bytes a terminal would send, for the key decoder (keys.hpp), so that keys decode
// alike on every platform. Pure: kept apart from the console's API so that it is tested anywhere.
#include <cstdint>
#include <span>
#include <string>

namespace tideloom::term {

struct ConsoleEvent {
  enum class Kind { Key, Resize, Other };
  Kind kind = Kind::Other;
  bool keyDown = false;
  std::uint16_t virtualKey = 0;  // the console's VK_ code
  char16_t unit = 0;             // the UTF-16 code unit the key produced; 0: none
  std::uint16_t repeat = 1;      // a held key's repeats in one record
  bool alt = false;              // left Alt alone (right Alt is AltGr when Ctrl is also down)
};

class ConsoleInputDecoder {
 public:
  struct Decoded {
    std::string bytes;
    bool resized = false;
  };
  Decoded decode(std::span<const ConsoleEvent> events);

 private:
  void appendUnit(std::string& out, char16_t unit, bool alt);
  char16_t highSurrogate_ = 0;  // the first half of a pair, waiting for its second
};

}  // namespace tideloom::term
