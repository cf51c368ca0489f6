#include "term/keys.hpp"

#include <utf8proc.h>

#include <array>
#include <optional>
#include <utility>

namespace tideloom::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\a';
constexpr char kCtrlC = '\x03';
constexpr std::string_view kPasteEnd = "\x1b[201~";

bool inRange(char c, int low, int high) {
  const auto u = static_cast<unsigned char>(c);
  return u >= low && u <= high;
}
bool isCsiParameter(char c) { return inRange(c, 0x20, 0x3f); }
bool isCsiFinal(char c) { return inRange(c, 0x40, 0x7e); }
bool isControl(char c) { return inRange(c, 0x00, 0x1f); }

struct Decoded {
  std::string name;  // empty: consumed and dropped
  std::size_t length = 0;
};

// Control bytes with names of their own; the rest of 0x01–0x1a are ctrl+letter.
constexpr std::array<std::pair<unsigned char, std::string_view>, 10> kControlNames{{
    {'\r', "enter"},
    {'\n', "enter"},
    {'\t', "tab"},
    {0x7f, "backspace"},
    {0x08, "backspace"},
    {0x00, "ctrl+@"},
    {0x1c, "ctrl+\\"},
    {0x1d, "ctrl+]"},
    {0x1e, "ctrl+^"},
    {0x1f, "ctrl+_"},
}};

// One key without a leading ESC: a control byte or a whole UTF-8 character. nullopt: the
// character is not complete yet. A byte that starts no character is dropped on its own.
std::optional<Decoded> plainKey(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  for (const auto& [byte, name] : kControlNames) {
    if (c == byte) return Decoded{std::string(name), 1};
  }
  if (c < 0x20) return Decoded{std::string("ctrl+") + static_cast<char>('a' + c - 1), 1};
  if (c < 0x80) return Decoded{std::string(1, static_cast<char>(c)), 1};
  if (c < 0xc2 || c > 0xf4) return Decoded{"", 1};
  const std::size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  for (std::size_t k = 1; k < need && k < s.size(); ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xc0) != 0x80) return Decoded{"", 1};
  }
  if (s.size() < need) return std::nullopt;
  utf8proc_int32_t cp = 0;
  const auto len =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(need), &cp);
  if (len <= 0) return Decoded{"", 1};  // overlong or a surrogate
  return Decoded{std::string(s.substr(0, need)), need};
}

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4).
std::string modifierPrefix(int code) {
  if (code < 2 || code > 8) return {};
  const int bits = code - 1;
  std::string out;
  if (bits & 4) out += "ctrl+";
  if (bits & 2) out += "alt+";
  if (bits & 1) out += "shift+";
  return out;
}

// "CSI n ~" keys.
constexpr std::array<std::pair<int, std::string_view>, 22> kTildeKeys{{
    {1, "home"}, {2, "insert"}, {3, "delete"}, {4, "end"},  {5, "pgup"}, {6, "pgdown"}, {7, "home"}, {8, "end"},
    {11, "f1"},  {12, "f2"},    {13, "f3"},    {14, "f4"},  {15, "f5"},  {17, "f6"},    {18, "f7"},  {19, "f8"},
    {20, "f9"},  {21, "f10"},   {23, "f11"},   {24, "f12"}, {25, "f13"}, {26, "f14"},
}};

// "CSI x" and "SS3 x" keys.
constexpr std::array<std::pair<char, std::string_view>, 10> kLetterKeys{{
    {'A', "up"},
    {'B', "down"},
    {'C', "right"},
    {'D', "left"},
    {'H', "home"},
    {'F', "end"},
    {'P', "f1"},
    {'Q', "f2"},
    {'R', "f3"},
    {'S', "f4"},
}};

std::string letterKey(char final) {
  for (const auto& [letter, name] : kLetterKeys) {
    if (letter == final) return std::string(name);
  }
  return {};
}

// A CSI sequence's key name, or "" for what is not a key (mouse, focus, reports).
std::string csiName(std::string_view params, char final) {
  if (!params.empty() && (params[0] == '<' || params[0] == '?' || params[0] == '>')) return {};
  int numbers[2] = {0, 0};
  int index = 0;
  for (const char ch : params) {
    if (ch == ';') {
      if (++index > 1) break;
    } else if (ch >= '0' && ch <= '9') {
      if (numbers[index] < 10000) numbers[index] = numbers[index] * 10 + (ch - '0');
    } else {
      return {};
    }
  }
  const std::string prefix = modifierPrefix(numbers[1]);
  if (final == 'Z') return "shift+tab";
  if (final == '~') {
    for (const auto& [n, name] : kTildeKeys) {
      if (n == numbers[0]) return prefix + std::string(name);
    }
    return {};
  }
  const std::string key = letterKey(final);
  return key.empty() ? key : prefix + key;
}

// What the byte after an ESC starts; a byte not listed makes alt+ the key it begins.
enum class AfterEsc { Csi, Ss3, ReplyString, EscapeKey, AltKey };
constexpr std::array<std::pair<char, AfterEsc>, 8> kAfterEsc{{
    {'[', AfterEsc::Csi},
    {'O', AfterEsc::Ss3},          // arrows and F1–F4 in application mode
    {']', AfterEsc::ReplyString},  // OSC: colour and title reports
    {'P', AfterEsc::ReplyString},  // DCS: DECRQSS and capability answers
    {'_', AfterEsc::ReplyString},  // APC
    {'^', AfterEsc::ReplyString},  // PM
    {'X', AfterEsc::ReplyString},  // SOS
    {kEsc, AfterEsc::EscapeKey},   // the first ESC was the Escape key; the second starts anew
}};

AfterEsc afterEsc(char c) {
  for (const auto& [byte, kind] : kAfterEsc) {
    if (byte == c) return kind;
  }
  return AfterEsc::AltKey;
}

void emit(std::vector<std::string>& keys, std::string name) {
  if (!name.empty()) keys.push_back(std::move(name));
}

}  // namespace

std::vector<std::string> KeyDecoder::feed(std::string_view bytes) {
  buffer_.append(bytes);
  Keys keys;
  const std::string_view s = buffer_;
  std::size_t pos = 0;
  while (pos < s.size() && step(s, pos, keys)) {
  }
  buffer_.erase(0, pos);
  return keys;
}

bool KeyDecoder::step(std::string_view s, std::size_t& pos, Keys& keys) {
  switch (mode_) {
    case Mode::Paste:
      return skipPaste(s, pos, keys);
    case Mode::ReplyString:
      return skipReplyString(s, pos);
    case Mode::OverlongCsi:
      return skipOverlongCsi(s, pos);
    case Mode::Typing:
      break;
  }
  if (s[pos] == kEsc) return escape(s, pos, keys);
  const auto key = plainKey(s.substr(pos));
  if (!key) return false;
  emit(keys, key->name);
  pos += key->length;
  return true;
}

// Pasted text is not typed keys: it is dropped up to the end marker. A Ctrl+C in it is the
// user's way out of a paste whose end never comes, so it is never dropped.
bool KeyDecoder::skipPaste(std::string_view s, std::size_t& pos, Keys& keys) {
  for (; pos < s.size(); ++pos) {
    if (s[pos] == kCtrlC) {
      keys.emplace_back("ctrl+c");
    } else if (s[pos] == kEsc) {
      const std::string_view rest = s.substr(pos);
      if (rest.starts_with(kPasteEnd)) {
        pos += kPasteEnd.size();
        mode_ = Mode::Typing;
        return true;
      }
      if (kPasteEnd.starts_with(rest)) return false;  // the end marker, split across reads
    }
  }
  return true;
}

// A reply string runs to BEL or ST (ESC \). A control byte is in no reply: the string was cut
// off, and the byte is a key typed after it. So is an ESC that starts no ST.
bool KeyDecoder::skipReplyString(std::string_view s, std::size_t& pos) {
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == kBel) {
      ++pos;
      mode_ = Mode::Typing;
      return true;
    }
    if (c == kEsc) {
      if (pos + 1 == s.size()) return false;  // ST, split across reads
      if (s[pos + 1] == '\\') pos += 2;
      mode_ = Mode::Typing;
      return true;
    }
    if (isControl(c)) {
      mode_ = Mode::Typing;
      return true;
    }
  }
  return true;
}

// The rest of an overlong CSI, up to and with its final byte.
bool KeyDecoder::skipOverlongCsi(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && isCsiParameter(s[pos])) ++pos;
  if (pos == s.size()) return true;
  if (isCsiFinal(s[pos])) ++pos;
  mode_ = Mode::Typing;
  return true;
}

bool KeyDecoder::escape(std::string_view s, std::size_t& pos, Keys& keys) {
  if (pos + 1 >= s.size()) return false;  // a lone ESC so far: more bytes or the timeout decide
  const char next = s[pos + 1];
  switch (afterEsc(next)) {
    case AfterEsc::Csi:
      return csi(s, pos, keys);
    case AfterEsc::Ss3:
      if (pos + 2 >= s.size()) return false;
      if (inRange(s[pos + 2], 0x20, 0x7e)) {
        emit(keys, letterKey(s[pos + 2]));
        pos += 3;
      } else {
        keys.emplace_back("alt+O");
        pos += 2;
      }
      return true;
    case AfterEsc::ReplyString:
      if (pos + 2 >= s.size()) return false;  // alone, the timeout makes it alt+ that byte
      if (s[pos + 2] == kEsc || (isControl(s[pos + 2]) && s[pos + 2] != kBel)) {
        keys.push_back(std::string("alt+") + next);  // what follows is in no reply: a key was typed
      } else {
        mode_ = Mode::ReplyString;
      }
      pos += 2;
      return true;
    case AfterEsc::EscapeKey:
      keys.emplace_back("esc");
      pos += 1;
      return true;
    case AfterEsc::AltKey:
      break;
  }
  const auto key = plainKey(s.substr(pos + 1));
  if (!key) return false;
  if (!key->name.empty()) emit(keys, "alt+" + key->name);
  pos += 1 + key->length;
  return true;
}

bool KeyDecoder::csi(std::string_view s, std::size_t& pos, Keys& keys) {
  std::size_t i = pos + 2;
  while (i < s.size() && isCsiParameter(s[i])) ++i;
  if (i == s.size()) {
    // Unfinished. Once it is longer than any key it is noise, whatever ends it.
    if (i - pos < kLongestCsi) return false;
    mode_ = Mode::OverlongCsi;
    pos = i;
    return true;
  }
  if (!isCsiFinal(s[i])) {  // broken by a byte that cannot be in a CSI: drop what came before
    pos = i;
    return true;
  }
  const std::string_view params = s.substr(pos + 2, i - pos - 2);
  const char final = s[i];
  if (i - pos >= kLongestCsi) {
    pos = i + 1;
    return true;
  }
  if (params.empty() && final == 'M') {  // X10 mouse report: three raw bytes follow
    if (i + 3 >= s.size()) return false;
    pos = i + 4;
    return true;
  }
  pos = i + 1;
  if (params == "200" && final == '~') {
    mode_ = Mode::Paste;
    return true;
  }
  emit(keys, csiName(params, final));
  return true;
}

std::vector<std::string> KeyDecoder::timeout() {
  Keys keys;
  if (mode_ == Mode::OverlongCsi) return keys;
  if (mode_ == Mode::Typing && !buffer_.empty() && buffer_[0] == kEsc) {
    if (buffer_.size() == 1) {
      keys.emplace_back("esc");
    } else if (buffer_.size() == 2 && inRange(buffer_[1], 0x20, 0x7e)) {
      keys.push_back(std::string("alt+") + buffer_[1]);  // ESC [ or ESC O typed, not a sequence
    } else if (static_cast<unsigned char>(buffer_[1]) >= 0x80) {
      keys.emplace_back("esc");  // ESC, then a character that never finished
    }
  }
  mode_ = Mode::Typing;  // a paste or a reply string that fell silent is over
  buffer_.clear();
  return keys;
}

std::optional<std::chrono::milliseconds> KeyDecoder::patience() const {
  switch (mode_) {
    case Mode::Paste:
    case Mode::ReplyString:
      return kUnendedWait;
    case Mode::OverlongCsi:
      return std::nullopt;
    case Mode::Typing:
      break;
  }
  if (buffer_.empty()) return std::nullopt;
  return kEscapeWait;
}

}  // namespace tideloom::term
