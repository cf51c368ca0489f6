#pragma once
// How a running node (the dashboard, `run`) words a failed request to the server.
#include <string>

#include "support/error.hpp"

namespace tideloom::agent {

// A 401 from the server: the token was refused, which only a new login mends.
bool tokenRefused(const support::Error& error);

// A refused token says so instead of echoing the reply. Any other error is its own text.
std::string failureText(const support::Error& error);

}  // namespace tideloom::agent
