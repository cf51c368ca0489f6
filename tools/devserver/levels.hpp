#pragma once
// Levels, titles and experience, all derived from a node's verified bytes.
#include <cstdint>
#include <string>

namespace tideloom::devserver {

struct Standing {
  int64_t level = 1;
  std::string title;
  double xp = 0;        // one point per verified MiB
  double xpNext = 0;    // where the next level begins (the current XP at the top level)
  double progress = 0;  // 0..1 of the way to the next level
};

Standing standingFor(int64_t verifiedBytes);

}  // namespace tideloom::devserver
