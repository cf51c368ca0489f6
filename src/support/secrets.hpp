#pragma once
// Secrets that must never reach an output (the node token, the passwords of URLs and proxies):
// one list for the process, and the masking that the output choke points apply to any text that
// may quote them (failure lines, log lines, the dashboard's events).
#include <cstddef>
#include <string>
#include <string_view>

namespace tideloom::support::secrets {

// Shorter secrets are not masked: hiding every "ab" would wreck each line and still show it.
constexpr std::size_t kMinLength = 4;

// Remembers a secret for the rest of the process, from any thread.
void add(std::string_view secret);
// Remembers the password of a URL's user information ("http://user:pass@host"), as written and
// percent-decoded. A URL without one adds nothing.
void addUrlPassword(std::string_view url);
// The text with every occurrence of every remembered secret replaced by "***".
std::string mask(std::string_view text);

// Text for a terminal or a log: terminalSafe (support/text.hpp), and masked before and after,
// since a secret may be quoted raw or be made of what terminalSafe puts in (a tab turned blank).
std::string maskedSafe(std::string_view text, bool keepNewlines = false);

// maskedSafe of the text's first `maxBytes` bytes at most, cut at a character's start and never
// inside a remembered secret that the whole text holds there (so that no part of one shows). Lets
// a caller show the start of a huge text without copying all of it. `cut` tells whether anything
// was left out.
struct MaskedPrefix {
  std::string text;
  bool cut = false;
};
MaskedPrefix maskedSafePrefix(std::string_view text, std::size_t maxBytes);

// The URL without its user information: "http://user:pass@host/x" → "http://host/x". A text
// without "://" is read as starting with the authority (as proxy settings are often written).
std::string withoutUserInfo(std::string_view url);

}  // namespace tideloom::support::secrets
