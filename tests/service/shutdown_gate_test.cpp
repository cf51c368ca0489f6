// How signals end the headless node: after the loop returns, at a second signal, or when the
// grace time after the first runs out.
#include "service/shutdown_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/manual_clock.hpp"

namespace tideloom::service {
namespace {

using namespace std::chrono_literals;
using Outcome = ShutdownGate::Outcome;
using testing::ManualClock;

TEST(ThreadedShutdownGateTest, TheLoopStopsAndFinishes) {
  ManualClock clock;
  ShutdownGate gate(10s, clock);
  EXPECT_TRUE(gate.signalled());
  std::thread loop([&] {
    EXPECT_TRUE(clock.awaitWaiting());
    clock.advance(10s - 1ns);  // the last moment of the grace time
    EXPECT_TRUE(clock.awaitWaiting());
    gate.finished();
  });
  EXPECT_EQ(gate.wait(), Outcome::Finished);
  loop.join();
}

TEST(ThreadedShutdownGateTest, SecondSignalEndsTheWaitAtOnce) {
  ManualClock clock;
  ShutdownGate gate(60s, clock);
  EXPECT_TRUE(gate.signalled());
  std::thread signals([&] {
    EXPECT_TRUE(clock.awaitWaiting());
    EXPECT_FALSE(gate.signalled());
  });
  EXPECT_EQ(gate.wait(), Outcome::SecondSignal);
  signals.join();
}

// The grace time runs from the first signal, not from the start of the wait, and ends it to the
// nanosecond. A signal that comes while the gate waits starts the grace time too.
TEST(ThreadedShutdownGateTest, GraceTimeBoundsTheWait) {
  for (const bool signalFirst : {true, false}) {
    SCOPED_TRACE(signalFirst ? "signal before the wait" : "signal during the wait");
    ManualClock clock;
    ShutdownGate gate(50ms, clock);
    if (signalFirst) {
      gate.signalled();
      clock.advance(20ms);
    }
    std::thread time([&] {
      EXPECT_TRUE(clock.awaitWaiting());
      if (!signalFirst) {
        gate.signalled();
        clock.advance(20ms);
        EXPECT_TRUE(clock.awaitWaiting());
      }
      clock.advance(30ms - 1ns);
      EXPECT_TRUE(clock.awaitWaiting()) << "the wait ended before the grace time";
      clock.advance(1ns);
    });
    EXPECT_EQ(gate.wait(), Outcome::GraceOver);
    time.join();
  }
}

TEST(ShutdownGateTest, ALoopThatEndedFirstNeedsNoSignal) {
  ShutdownGate gate(50ms);
  gate.finished();
  EXPECT_EQ(gate.wait(), Outcome::Finished);
}

}  // namespace
}  // namespace tideloom::service
