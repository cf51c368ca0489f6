/*
 * Singles out an HTTP reply of 401 from other errors, so that its text can name the remedy.
 */
#include "agent/failure_text.hpp"

namespace tideloom::agent {

namespace {

constexpr int kUnauthorized = 401;

}  // namespace

bool tokenRefused(const support::Error& error) {
  return error.kind == support::ErrorKind::HttpStatus && error.status == kUnauthorized;
}

std::string failureText(const support::Error& error) {
  return tokenRefused(error) ? "token refused — run tideloom login" : error.message;
}

}  // namespace tideloom::agent
