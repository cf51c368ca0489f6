#include "agent/failure_text.hpp"

namespace tideloom::agent {

namespace {

constexpr int kUnauthorized = 401;

}  // namespace

std::string failureText(const support::Error& error) {
  if (error.kind == support::ErrorKind::HttpStatus && error.status == kUnauthorized) {
    return "token refused — run tideloom login";
  }
  return error.message;
}

}  // namespace tideloom::agent
