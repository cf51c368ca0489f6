#pragma once
// Settings from the environment.
#include <string>

namespace tideloom::support {

// The variable's value when it is set and not empty, else the fallback: an empty variable counts
// as unset, as users who write `NAME= tideloom …` expect.
std::string envOr(const char* name, std::string fallback = "");

}  // namespace tideloom::support
