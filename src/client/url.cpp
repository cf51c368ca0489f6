/*
 * Checks, displays, encodes and compares the text of URLs. The check, the display form and the
 * encoder walk the bytes themselves and keep the spelling wherever no escape is due; only the
 * origin comparison goes through libcurl's parser. The four functions share no state and do not
 * call one another, so encodeUrl neither checks the scheme nor drops a password.
 */
#include "client/url.hpp"

#include <cctype>
#include <optional>

#include <curl/curl.h>

#include "support/hex.hpp"
#include "support/secrets.hpp"
#include "support/text.hpp"

namespace tideloom::client::detail {

namespace {

bool isHex(char c) { return support::hexDigitValue(c) >= 0; }

// RFC 3986: unreserved, sub-delims, ":" and "@" may stand in a path segment; "/" separates
// segments; a query or fragment may also hold "?".
bool allowedRaw(char c, bool pathPart) {
  // isalnum needs a non-negative value, hence the cast for bytes from 0x80 up. In the "C" locale
  // those bytes then reach the default case and are escaped.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    // encodeUrl takes a path's first "?" as the start of the query before it asks here, so this
    // case decides about later ones: in "/a?b?c" the second "?" stays raw.
    case '?':
      return !pathPart;
    default:
      return false;
  }
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<Origin> originOf(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  Origin o;
  bool ok = curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  for (auto [part, target] : {std::pair{CURLUPART_SCHEME, &o.scheme}, std::pair{CURLUPART_HOST, &o.host},
                              std::pair{CURLUPART_PORT, &o.port}}) {
    char* v = nullptr;
    if (ok && curl_url_get(u, part, &v, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      *target = support::toLowerAscii(v);
    } else {
      ok = false;
    }
    // Runs on both branches: v is still null when the get was skipped, and curl_free accepts null.
    curl_free(v);
  }
  curl_url_cleanup(u);
  if (!ok) return std::nullopt;
  return o;
}

}  // namespace

std::string urlProblem(std::string_view url) {
  // libcurl stops at a NUL and refuses line breaks; refuse every control character alike, so a
  // server-named id or URL can never turn into a different request.
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "URL contains a control character";
  }
  // RFC 3986 scheme: a letter, then letters, digits, "+", "-", "."; then ":".
  size_t i = 0;
  while (i < url.size() &&
         (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i == 0 || i >= url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return "URL has no scheme (only http and https)";
  }
  std::string_view scheme = url.substr(0, i);
  if (support::equalsIgnoringCase(scheme, "http") || support::equalsIgnoringCase(scheme, "https")) return "";
  return "unsupported URL scheme \"" + std::string(scheme) + "\" (only http and https)";
}

std::string shownUrl(std::string_view url) {
  // User info goes first, while the URL still has its original bytes. A "%" already present is not
  // escaped again, so the result is for reading and cannot be turned back into the URL.
  const std::string out = support::secrets::withoutUserInfo(url);
  std::string shown;
  for (char c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      shown += '%';
      support::appendHex(shown, b, 2, support::HexCase::Upper);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string encodeUrl(std::string_view url) {
  size_t start = url.find("://");
  if (start != std::string_view::npos) {
    start = url.find_first_of("/?#", start + 3);
  } else if (start = url.find(':'); start != std::string_view::npos) {
    ++start;
  }
  if (start == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out.reserve(url.size() + 16);
  enum class Part { Path, Query, Fragment } part = Part::Path;
  for (size_t i = start; i < url.size(); ++i) {
    const char c = url[i];
    // The length test requires both digits to be present, so "%4" at the end becomes "%254", while
    // "%41" is copied whole.
    if (c == '%' && i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2])) {
      out.append(url.substr(i, 3));
      i += 2;
    } else if (c == '?' && part == Part::Path) {
      part = Part::Query;
      out += c;
    } else if (c == '#' && part != Part::Fragment) {
      // The part only moves forward. A second "#" falls through to the escape, so "/a#b#c" becomes
      // "/a#b%23c".
      part = Part::Fragment;
      out += c;
    } else if (allowedRaw(c, part == Part::Path)) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      support::appendHex(out, b, 2, support::HexCase::Upper);
    }
  }
  return out;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  const auto x = originOf(a);
  const auto y = originOf(b);
  // Two URLs that do not parse never match, even when their texts are equal.
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

}  // namespace tideloom::client::detail
