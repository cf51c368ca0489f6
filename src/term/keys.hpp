#pragma once
// Decoding of terminal input bytes into key names: "a", "P", "ctrl+c", "alt+p", "up", "enter",
// "tab", "backspace", "esc", "f1", "delete", ... Bracketed paste, mouse reports and focus events
// are consumed and dropped. Pure: bytes in, names out; the caller supplies the time.
//
// The keys never depend on how the bytes were split across reads, and every name is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::term {

class KeyDecoder {
 public:
  // A CSI sequence this long or longer is noise, not a key, and is dropped whole.
  static constexpr std::size_t kLongestCsi = 64;

  // Decodes what `bytes` completes. An unfinished sequence (a lone ESC, half a CSI, part of a
  // UTF-8 character) is kept until more bytes or a timeout.
  std::vector<std::string> feed(std::string_view bytes);
  // Called when no byte followed for a short while: a lone ESC is the Escape key, ESC with one
  // printable byte is alt+that byte, ESC before an unfinished character is the Escape key;
  // anything else unfinished is dropped.
  std::vector<std::string> timeout();
  // True while bytes wait for either more input or timeout().
  bool pending() const { return !buffer_.empty() && !inPaste_; }

 private:
  std::string buffer_;
  bool inPaste_ = false;
  bool discardingCsi_ = false;
};

}  // namespace tideloom::term
