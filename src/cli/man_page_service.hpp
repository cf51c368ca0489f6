#pragma once
// The manual page's sections about `run` as a service: signals, log lines and metrics, in roff.
#include <string>

namespace tideloom::cli {

std::string serviceSections();

}  // namespace tideloom::cli
