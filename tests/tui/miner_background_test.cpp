// The agent's settings and callbacks as the background task builds them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

#include "tui/miner.hpp"
#include "tui/miner_background.hpp"

namespace tideloom::tui {
namespace {

using namespace std::chrono_literals;

// Stands in for the program handle: records what the callbacks post.
struct RecordingHandle {
  std::shared_ptr<std::vector<Msg>> posted;
  explicit operator bool() const { return posted != nullptr; }
  void post(Msg msg) const { posted->push_back(std::move(msg)); }
};

TEST(MinerBackgroundTest, StepsBecomeEventsAndJobsThroughTheirHandle) {
  Options opt{"http://127.0.0.1:9///", "my-node", 5s};
  RecordingHandle prog{std::make_shared<std::vector<Msg>>()};
  std::stop_source stop;
  const agent::Config cfg = agentConfig(opt, client::makeClient("http://127.0.0.1:9", "T"), prog, stop.get_token());
  EXPECT_EQ(cfg.serverUrl, "http://127.0.0.1:9");
  EXPECT_EQ(cfg.token, "T");
  EXPECT_EQ(cfg.nodeName, "my-node");
  EXPECT_EQ(cfg.interval, 5s);
  stop.request_stop();
  EXPECT_TRUE(cfg.stop.stop_requested() && cfg.cancel.stop_requested()) << "the dashboard's stop ends requests too";

  using enum agent::Step;
  const auto before = std::chrono::system_clock::now();
  cfg.onProgress({.step = HeartbeatFailed,
                  .line = "heartbeat error: x",
                  .jobId = "",
                  .credits = 0,
                  .verifiedBytes = 0,
                  .error = {}});
  const auto after = std::chrono::system_clock::now();
  cfg.onProgress({.step = CycleEnded, .line = "", .jobId = "", .credits = 0, .verifiedBytes = 0, .error = {}});
  cfg.onProgress({.step = JobDone,
                  .line = "job 01234567 done",
                  .jobId = "0123456789",
                  .credits = 0.25,
                  .verifiedBytes = 1048576,
                  .error = {}});
  ASSERT_EQ(prog.posted->size(), 3u) << "a step without a line posts nothing";
  const auto* ev = std::get_if<EventMsg>(&(*prog.posted)[0]);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->text, "heartbeat error: x");
  EXPECT_TRUE(ev->at >= before && ev->at <= after) << "stamped when the agent told it";
  const auto* doneLine = std::get_if<EventMsg>(&(*prog.posted)[1]);
  ASSERT_NE(doneLine, nullptr);
  EXPECT_EQ(doneLine->text, "job 01234567 done");
  const auto* done = std::get_if<JobDoneMsg>(&(*prog.posted)[2]);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->credits, 0.25);
  EXPECT_EQ(done->verified, 1048576);
}

TEST(MinerBackgroundTest, EmptyHandleDropsEverything) {
  const agent::Config cfg = agentConfig(Options{}, client::makeClient("", ""), RecordingHandle{});
  cfg.onProgress(
      {.step = agent::Step::JobDone, .line = "lost", .jobId = "id", .credits = 1, .verifiedBytes = 1, .error = {}});
}

TEST(MinerLaunchTest, NeedsATerminal) {
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) GTEST_SKIP() << "runs only without a terminal";
  const auto st = launch(Options{"http://127.0.0.1:1", "n", 0s}, client::makeClient("http://127.0.0.1:1", "T"));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "the dashboard needs a terminal; for a service, run `tideloom run`");
}

}  // namespace
}  // namespace tideloom::tui
