#include "client/client.hpp"

#include "client/http.hpp"

namespace tideloom::client {

Client makeClient(std::string baseUrl, std::string token, std::chrono::milliseconds timeout) {
  Client c;
  c.baseUrl_ = std::move(baseUrl);
  c.token_ = std::move(token);
  c.http_ = std::make_shared<const detail::Http>(timeout);
  return c;
}

}  // namespace tideloom::client
