/*
 * Looks up environment variables, checking for null before reading the first character for
 * emptiness.
 */
#include "support/environment.hpp"

#include <cstdlib>

namespace tideloom::support {

std::string envOr(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

}  // namespace tideloom::support
