#include "client/client.hpp"

#include "client/http.hpp"
#include "support/secrets.hpp"

namespace tideloom::client {

Client makeClient(std::string baseUrl, std::string token, std::chrono::milliseconds timeout) {
  // What this client sends and is not to be shown: whatever a server echoes of it is masked in
  // every output.
  support::secrets::add(token);
  support::secrets::addUrlPassword(baseUrl);
  detail::rememberProxyPasswords();
  Client c;
  c.baseUrl_ = std::move(baseUrl);
  c.token_ = std::move(token);
  c.http_ = std::make_shared<const detail::Http>(timeout);
  return c;
}

}  // namespace tideloom::client
