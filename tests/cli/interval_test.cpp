/*
 * Checks how chooseInterval picks a duration from two texts: a non-empty flag decides alone, so
 * "often" gives 30 seconds even beside valid settings.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "cli/interval.hpp"

namespace tideloom::cli {
namespace {

using namespace std::chrono_literals;

TEST(ChooseIntervalTest, FlagThenSettingsThenThirtySeconds) {
  struct Case {
    std::string name;
    std::string flag;
    std::string settings;
    std::chrono::nanoseconds want;
  };
  const Case cases[] = {
      {"flag", "10s", "2m", 10s},
      {"settings", "", "2m", 2min},
      {"compound settings", "", "1m30s", 90s},
      {"nothing", "", "", 30s},
      {"flag that does not parse", "often", "2m", 30s},
      {"settings that do not parse", "", "2 m", 30s},
      {"zero is passed on", "0s", "2m", 0s},
      {"negative is passed on", "-5s", "", -5s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bare counts are compared, so the result must be in nanoseconds like want: 10s is
    // 10000000000.
    EXPECT_EQ(chooseInterval(c.flag, c.settings).count(), c.want.count());
  }
}

}  // namespace
}  // namespace tideloom::cli
