/*
 * Turns verified bytes into a level, title and progress by finding the highest rank whose
 * threshold the XP reaches.
 */
#include "levels.hpp"

#include <array>
#include <cstddef>

namespace tideloom::devserver {
namespace {

struct Rank {
  double fromXp;
  const char* title;
};

// Steep enough that a demo climbs the first ranks within a minute or two.
constexpr std::array<Rank, 8> kRanks{{
    {0, "Spark"},
    {8, "Ripple"},
    {40, "Current"},
    {200, "Tide"},
    {1000, "Surge"},
    {5000, "Torrent"},
    {25000, "Maelstrom"},
    {125000, "Ocean"},
}};

}  // namespace

Standing standingFor(int64_t verifiedBytes) {
  Standing s;
  s.xp = verifiedBytes > 0 ? static_cast<double>(verifiedBytes) / (1 << 20) : 0;
  size_t at = 0;
  while (at + 1 < kRanks.size() && s.xp >= kRanks[at + 1].fromXp) ++at;
  s.level = static_cast<int64_t>(at) + 1;
  s.title = kRanks[at].title;
  if (at + 1 < kRanks.size()) {
    s.xpNext = kRanks[at + 1].fromXp;
    // 24 MiB is 24 XP, between 8 and 40: level 2, "Ripple", progress (24 - 8) / (40 - 8) = 0.5.
    s.progress = (s.xp - kRanks[at].fromXp) / (s.xpNext - kRanks[at].fromXp);
  } else {
    // The top rank has no next threshold to divide by.
    s.xpNext = s.xp;
    s.progress = 1;
  }
  return s;
}

}  // namespace tideloom::devserver
