// The agent's settings and callbacks as the background task builds them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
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

TEST(MinerBackgroundTest, CallbacksPostEventsAndJobsThroughTheirHandle) {
  Options opt{"http://127.0.0.1:9///", "my-node", 5s};
  RecordingHandle prog{std::make_shared<std::vector<Msg>>()};
  const agent::Config cfg = agentConfig(opt, client::makeClient("http://127.0.0.1:9", "T"), prog);
  EXPECT_EQ(cfg.serverUrl, "http://127.0.0.1:9");
  EXPECT_EQ(cfg.token, "T");
  EXPECT_EQ(cfg.nodeName, "my-node");
  EXPECT_EQ(cfg.interval, 5s);

  const auto before = std::chrono::system_clock::now();
  cfg.onEvent("heartbeat ok");
  const auto after = std::chrono::system_clock::now();
  cfg.onJobDone("0123456789", 0.25, 1048576);
  ASSERT_EQ(prog.posted->size(), 2u);
  const auto* ev = std::get_if<EventMsg>(&(*prog.posted)[0]);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->text, "heartbeat ok");
  EXPECT_TRUE(ev->at >= before && ev->at <= after) << "stamped when the agent told it";
  const auto* done = std::get_if<JobDoneMsg>(&(*prog.posted)[1]);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->credits, 0.25);
  EXPECT_EQ(done->verified, 1048576);
}

TEST(MinerBackgroundTest, EmptyHandleDropsEverything) {
  const agent::Config cfg = agentConfig(Options{}, client::makeClient("", ""), RecordingHandle{});
  cfg.onEvent("lost");
  cfg.onJobDone("id", 1, 1);
}

TEST(MinerLaunchTest, NeedsATerminal) {
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) GTEST_SKIP() << "runs only without a terminal";
  const auto st = launch(Options{"http://127.0.0.1:1", "n", 0s}, client::makeClient("http://127.0.0.1:1", "T"));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "the dashboard needs a terminal; for a service, run `tideloom run`");
}

}  // namespace
}  // namespace tideloom::tui
