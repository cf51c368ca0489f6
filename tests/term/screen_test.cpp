// The screen's key waits run on the clock it is given, as the loop's timers do: when the test
// moves that clock past a wait, the lone ESC or the unended paste is over at once, however little
// real time has passed; while it stands, nothing is due.
#include "term/screen.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pty.hpp"
#include "term/keys.hpp"

namespace tideloom::term {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

class ScreenClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    ASSERT_TRUE(wake_.ok());
    ASSERT_TRUE(screen_.open().has_value());
  }
  void TearDown() override { screen_.leave(); }

  // Waits for input (typed before the call, so it returns at once) and decodes it.
  Keys read() { return screen_.wait(wake_, std::nullopt).keys; }
  // Looks without waiting: what is due now on the test's clock.
  Keys look() { return screen_.wait(wake_, 0ms).keys; }

  testing::Pty pty_;
  Clock::time_point now_ = Clock::time_point(1h);  // stands still unless the test moves it
  Screen screen_{pty_.slave(), pty_.slave(), [this] { return now_; }};
  WakePipe wake_;
};

TEST_F(ScreenClockTest, LoneEscapeIsTheEscapeKeyWhenTheClockHasPassedItsWait) {
  pty_.type("\x1b");
  EXPECT_EQ(read(), Keys{});
  EXPECT_EQ(look(), Keys{}) << "the wait starts here, as the loop looks again at once";
  now_ += KeyDecoder::kEscapeWait - 1ms;
  EXPECT_EQ(look(), Keys{});
  now_ += 1ms;
  EXPECT_EQ(look(), Keys{"esc"});
  EXPECT_EQ(look(), Keys{}) << "once";
}

TEST_F(ScreenClockTest, UnendedPasteIsOverWhenTheClockHasPassedItsWait) {
  pty_.type("a\x1b[200~pasted");
  EXPECT_EQ(read(), Keys{"a"});
  EXPECT_EQ(look(), Keys{}) << "the wait starts here, as the loop looks again at once";
  now_ += KeyDecoder::kUnendedWait - 1ms;
  EXPECT_EQ(look(), Keys{});
  now_ += 1ms;
  EXPECT_EQ(look(), Keys{}) << "a paste that ends makes no key";
  pty_.type("z");
  EXPECT_EQ(read(), Keys{"z"}) << "typed, not pasted";
}

}  // namespace
}  // namespace tideloom::term
