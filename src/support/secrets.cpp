#include "support/secrets.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "support/hex.hpp"
#include "support/text.hpp"

namespace tideloom::support::secrets {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::string> secrets;  // longest first, so that a secret inside another goes last
};

Registry& registry() {
  // Never destroyed: a thread that still logs while the process ends may use it.
  static Registry* const kRegistry = new Registry;
  return *kRegistry;
}

// Where the user information ends within the URL: the offset of its "@" and the offset where
// it starts, or npos when there is none.
struct UserInfo {
  size_t start = std::string_view::npos;
  size_t at = std::string_view::npos;
};

UserInfo userInfoOf(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string_view authority = url.substr(start, end == std::string_view::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  return {start, start + at};
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

void add(std::string_view secret) {
  if (secret.size() < kMinLength) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (std::find(r.secrets.begin(), r.secrets.end(), secret) != r.secrets.end()) return;
  r.secrets.emplace_back(secret);
  std::stable_sort(r.secrets.begin(), r.secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void addUrlPassword(std::string_view url) {
  const UserInfo info = userInfoOf(url);
  if (info.at == std::string_view::npos) return;
  const std::string_view userInfo = url.substr(info.start, info.at - info.start);
  const size_t colon = userInfo.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view password = userInfo.substr(colon + 1);
  add(password);
  add(percentDecoded(password));
}

std::string mask(std::string_view text) {
  std::string out(text);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const std::string& secret : r.secrets) {
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

std::string maskedSafe(std::string_view text, bool keepNewlines) {
  return mask(terminalSafe(mask(text), keepNewlines));
}

MaskedPrefix maskedSafePrefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return {maskedSafe(text), false};
  size_t keep = maxBytes;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Step back over every secret that the cut would split; each step back may split another.
    for (bool moved = true; moved && keep > 0;) {
      moved = false;
      for (const std::string& secret : r.secrets) {
        // A match that starts before the cut and ends after it, searched only near the cut.
        const size_t from = keep >= secret.size() ? keep - secret.size() + 1 : 0;
        const std::string_view near = text.substr(0, std::min(text.size(), keep + secret.size() - 1));
        const size_t at = near.find(secret, from);
        if (at != std::string_view::npos && at < keep) {
          keep = at;
          moved = true;
        }
      }
    }
  }
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return {maskedSafe(text.substr(0, keep)), true};
}

std::string withoutUserInfo(std::string_view url) {
  const UserInfo info = userInfoOf(url);
  if (info.at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, info.start)) + std::string(url.substr(info.at + 1));
}

}  // namespace tideloom::support::secrets
