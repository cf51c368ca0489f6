#pragma once
// Decoding of terminal input bytes into key names: "a", "P", "ctrl+c", "alt+p", "up", "enter",
// "tab", "backspace", "esc", "f1", "delete", ... Bracketed paste, mouse reports, focus events
// and the strings a terminal sends in reply (OSC, DCS, APC, PM, SOS: colour reports, DECRQSS
// answers) are consumed and dropped; a Ctrl+C inside a paste still comes out as "ctrl+c", and
// any control key ends a reply string that never ended. Pure: bytes in, names out; the caller
// supplies the time.
//
// The keys never depend on how the bytes were split across reads, and every name is UTF-8.
// Whatever arrives, the decoder holds at most a short unfinished sequence: a paste or a reply
// string is skipped as it arrives, never kept.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::term {

class KeyDecoder {
 public:
  // A CSI sequence this long or longer is noise, not a key, and is dropped whole.
  static constexpr std::size_t kLongestCsi = 64;
  // How long an ESC waits for the rest of a sequence before it counts as the Escape key.
  static constexpr std::chrono::milliseconds kEscapeWait{50};
  // How long a paste or a reply string may fall silent before it counts as ended: a terminal
  // sends each in one burst, so a start marker without its end costs the keys of this wait.
  static constexpr std::chrono::milliseconds kUnendedWait{500};

  // Decodes what `bytes` completes. An unfinished sequence (a lone ESC, half a CSI, part of a
  // UTF-8 character, a paste or a reply string without its end yet) is kept until more bytes or
  // a timeout.
  std::vector<std::string> feed(std::string_view bytes);
  // Called when no byte came for patience(): a lone ESC is the Escape key, ESC with one
  // printable byte is alt+that byte, ESC before an unfinished character is the Escape key; a
  // paste or a reply string is over; anything else unfinished is dropped.
  std::vector<std::string> timeout();
  // How long after the last byte timeout() is due; none while nothing waits for it.
  std::optional<std::chrono::milliseconds> patience() const;
  // True while bytes wait for either more input or timeout().
  bool pending() const { return patience().has_value(); }

 private:
  enum class Mode { Typing, Paste, ReplyString, OverlongCsi };
  using Keys = std::vector<std::string>;

  // Each reads what starts at s[pos] and moves `pos` past what it took; false when the bytes
  // from `pos` on are the start of something that needs more of them.
  bool step(std::string_view s, std::size_t& pos, Keys& keys);
  bool skipPaste(std::string_view s, std::size_t& pos, Keys& keys);
  bool skipReplyString(std::string_view s, std::size_t& pos);
  bool skipOverlongCsi(std::string_view s, std::size_t& pos);
  bool escape(std::string_view s, std::size_t& pos, Keys& keys);
  bool csi(std::string_view s, std::size_t& pos, Keys& keys);

  std::string buffer_;
  Mode mode_ = Mode::Typing;
};

}  // namespace tideloom::term
