#include "term/keys.hpp"

#include <utf8proc.h>

#include <optional>

namespace tideloom::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::size_t kLongestCsi = 64;  // longer "sequences" are noise, not keys

struct Decoded {
  std::string name;  // empty: consumed and dropped
  std::size_t length = 0;
};

// One key without a leading ESC: a control byte or a whole UTF-8 character.
// nullopt: the character is not complete yet.
std::optional<Decoded> plainKey(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  switch (c) {
    case '\r':
    case '\n':
      return Decoded{"enter", 1};
    case '\t':
      return Decoded{"tab", 1};
    case 0x7f:
    case 0x08:
      return Decoded{"backspace", 1};
    case 0x00:
      return Decoded{"ctrl+@", 1};
    case 0x1c:
      return Decoded{"ctrl+\\", 1};
    case 0x1d:
      return Decoded{"ctrl+]", 1};
    case 0x1e:
      return Decoded{"ctrl+^", 1};
    case 0x1f:
      return Decoded{"ctrl+_", 1};
    default:
      break;
  }
  if (c < 0x20) return Decoded{std::string("ctrl+") + static_cast<char>('a' + c - 1), 1};
  if (c < 0x80) return Decoded{std::string(1, static_cast<char>(c)), 1};
  if (c < 0xc2 || c > 0xf4) return Decoded{"", 1};  // never starts a character: drop it
  const std::size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  for (std::size_t k = 1; k < need && k < s.size(); ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xc0) != 0x80) return Decoded{"", 1};
  }
  if (s.size() < need) return std::nullopt;
  utf8proc_int32_t cp = 0;
  const auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(need), &cp);
  if (len <= 0) return Decoded{"", 1};  // not UTF-8: drop the byte
  return Decoded{std::string(s.substr(0, static_cast<std::size_t>(len))),
                 static_cast<std::size_t>(len)};
}

std::string modifierPrefix(int code) {
  // xterm: 1 + (shift 1 | alt 2 | ctrl 4)
  if (code < 2 || code > 8) return {};
  const int bits = code - 1;
  std::string out;
  if (bits & 4) out += "ctrl+";
  if (bits & 2) out += "alt+";
  if (bits & 1) out += "shift+";
  return out;
}

std::string tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return "f" + std::to_string(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return "f" + std::to_string(n - 11);
    case 23:
    case 24:
      return "f" + std::to_string(n - 12);
    default:
      return {};
  }
}

std::string letterKey(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return {};
  }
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
  if (final == '~') {
    const std::string key = tildeKey(numbers[0]);
    return key.empty() ? key : prefix + key;
  }
  if (final == 'Z') return "shift+tab";
  const std::string key = letterKey(final);
  return key.empty() ? key : prefix + key;
}

}  // namespace

std::vector<std::string> KeyDecoder::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<std::string> keys;
  const auto emit = [&keys](std::string name) {
    if (!name.empty()) keys.push_back(std::move(name));
  };
  const std::string_view s = buffer_;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (inPaste_) {  // pasted text is not typed keys: drop it up to the end marker
      const std::size_t end = s.find(kPasteEnd, pos);
      if (end == std::string_view::npos) {
        const std::size_t keep = std::min(s.size() - pos, kPasteEnd.size() - 1);
        pos = s.size() - keep;
        break;
      }
      pos = end + kPasteEnd.size();
      inPaste_ = false;
      continue;
    }
    if (s[pos] != kEsc) {
      const auto key = plainKey(s.substr(pos));
      if (!key) break;
      emit(key->name);
      pos += key->length;
      continue;
    }
    if (pos + 1 >= s.size()) break;  // a lone ESC so far
    const char next = s[pos + 1];
    if (next == '[') {
      std::size_t i = pos + 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      if (i >= s.size()) {
        if (i - pos > kLongestCsi) {
          pos = s.size();  // noise
          continue;
        }
        break;
      }
      const std::string_view params = s.substr(pos + 2, i - pos - 2);
      const char final = s[i];
      if (params.empty() && final == 'M') {  // X10 mouse report: three raw bytes follow
        if (i + 3 >= s.size()) break;
        pos = i + 4;
        continue;
      }
      pos = i + 1;
      if (params == "200" && final == '~') {
        inPaste_ = true;
        continue;
      }
      emit(csiName(params, final));
      continue;
    }
    if (next == 'O') {  // SS3: arrows and F1–F4 in application mode
      if (pos + 2 >= s.size()) break;
      emit(letterKey(s[pos + 2]));
      pos += 3;
      continue;
    }
    if (next == kEsc) {
      emit("esc");
      pos += 1;
      continue;
    }
    const auto key = plainKey(s.substr(pos + 1));
    if (!key) break;
    if (!key->name.empty()) emit("alt+" + key->name);
    pos += 1 + key->length;
  }
  buffer_.erase(0, pos);
  return keys;
}

std::vector<std::string> KeyDecoder::timeout() {
  std::vector<std::string> keys;
  if (inPaste_) return keys;
  if (buffer_.size() == 1 && buffer_[0] == kEsc) {
    keys.emplace_back("esc");
  } else if (buffer_.size() == 2 && buffer_[0] == kEsc) {
    keys.push_back(std::string("alt+") + buffer_[1]);  // ESC [ or ESC O typed, not a sequence
  }
  buffer_.clear();
  return keys;
}

}  // namespace tideloom::term
