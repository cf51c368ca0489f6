// The dashboard's agent as launch starts and stops it: the stop ends the loop and the request it
// is waiting on, long before that request's time-out.
#include "tui/agent_owner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fixtures/fixture_server.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {
namespace {

using namespace std::chrono_literals;
using testing::FixtureServer;
using testing::Reply;

TEST(ThreadedAgentOwnerTest, StopEndsTheAgentAndItsRequestInFlight) {
  FixtureServer server;
  Reply silent;
  silent.body = "{}";
  silent.delay = 120s;
  server.on("POST", "/api/nodes/heartbeat", silent);
  auto owner = std::make_shared<AgentOwner>();
  const Model m = newModel(Options{server.url(), "n", 30s}, client::makeClient(server.url(), "T"),
                           style::ColorProfile::None, term::Clock::now(), owner);
  std::thread agent([&m] { m.services->runAgent(ProgramHandle{}); });

  ASSERT_TRUE(server.waitForRequests(2)) << "the resume request, then the first heartbeat";
  const auto asked = std::chrono::steady_clock::now();
  const bool ended = owner->stop(30s);
  const auto took = std::chrono::steady_clock::now() - asked;
  agent.join();
  EXPECT_TRUE(ended);
  EXPECT_LT(took, 30s) << "the heartbeat's reply would have come after two minutes";
}

// A dashboard that ended before its agent began (a terminal that could not be set up) does not
// wait for it; one whose agent is stuck waits only its bound.
TEST(ThreadedAgentOwnerTest, StopWaitsOnlyForAStartedAgent) {
  AgentOwner never;
  EXPECT_TRUE(never.stop(60s));
  EXPECT_TRUE(never.token().stop_requested());
  AgentOwner stuck;
  stuck.started();
  EXPECT_FALSE(stuck.stop(10ms));
  stuck.ended();
  EXPECT_TRUE(stuck.stop(0ms));
}

}  // namespace
}  // namespace tideloom::tui
