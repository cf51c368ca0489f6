// The proxy libcurl takes from the environment, so that a failure to reach it can say so.
#include <cctype>
#include <cstdlib>
#include <string>

#include "client/http.hpp"
#include "support/secrets.hpp"
#include "support/text.hpp"

namespace tideloom::client::detail {

namespace {

const char* env(const std::string& name) { return std::getenv(name.c_str()); }

}  // namespace

std::string proxyFor(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return "";
  // libcurl's order: <scheme>_proxy, its upper-case form except HTTP_PROXY (which a CGI request
  // header can set), then all_proxy and ALL_PROXY. A variable that is set, even empty, decides.
  const std::string scheme = support::toLowerAscii(url.substr(0, colon));
  std::string name = scheme + "_proxy";
  const char* value = env(name);
  if (!value && scheme != "http") {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    value = env(name);
  }
  if (!value) value = env("all_proxy");
  if (!value) value = env("ALL_PROXY");
  return value ? value : "";
}

std::string proxyAddress(std::string_view proxy) {
  std::string text(proxy);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  CURLU* u = curl_url();
  if (!u) return "";
  std::string address;
  char* host = nullptr;
  char* port = nullptr;
  char* scheme = nullptr;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    std::string h = host;
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);  // as libcurl prints it
    std::string p = support::equalsIgnoringCase(scheme, "https") ? "443" : "1080";
    if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK) p = port;
    address = h + " port " + p;
  }
  curl_free(host);
  curl_free(port);
  curl_free(scheme);
  curl_url_cleanup(u);
  return address;
}

void rememberProxyPasswords() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = env(name)) support::secrets::addUrlPassword(value);
  }
}

}  // namespace tideloom::client::detail
