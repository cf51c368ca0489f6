#pragma once
// What the runtime asks of the terminal before and while it runs.
#include <optional>
#include <string_view>

namespace tideloom::term {

struct WindowSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

bool isTerminal(int fd);
// Whether a terminal of this TERM can place the cursor: not unset, empty, "dumb" or "unknown"
// (an editor's shell buffer, a pipe pretending to be a terminal).
bool canAddressCursor(std::string_view termName);
// The size of the terminal on `fd`; nullopt when it cannot be read or is zero.
std::optional<WindowSize> windowSizeOf(int fd);

}  // namespace tideloom::term
