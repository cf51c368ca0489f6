// How signals end the headless node: after the loop returns, at a second signal, or when the
// grace time after the first runs out.
#include "service/shutdown_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using Outcome = ShutdownGate::Outcome;

TEST(ThreadedShutdownGateTest, TheLoopStopsAndFinishes) {
  ShutdownGate gate(10s);
  EXPECT_TRUE(gate.signalled());
  std::thread loop([&] {
    std::this_thread::sleep_for(20ms);
    gate.finished();
  });
  EXPECT_EQ(gate.wait(), Outcome::Finished);
  loop.join();
}

TEST(ThreadedShutdownGateTest, SecondSignalEndsTheWaitAtOnce) {
  ShutdownGate gate(60s);
  std::thread signals([&] {
    EXPECT_TRUE(gate.signalled());
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(gate.signalled());
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gate.wait(), Outcome::SecondSignal);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  signals.join();
}

TEST(ThreadedShutdownGateTest, GraceTimeBoundsTheWait) {
  ShutdownGate gate(50ms);
  const auto start = std::chrono::steady_clock::now();
  gate.signalled();
  EXPECT_EQ(gate.wait(), Outcome::GraceOver);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(ShutdownGateTest, ALoopThatEndedFirstNeedsNoSignal) {
  ShutdownGate gate(50ms);
  gate.finished();
  EXPECT_EQ(gate.wait(), Outcome::Finished);
}

}  // namespace
}  // namespace tideloom::service
