// The queue between the UI loop and the other threads, driven by hand: the test is the loop, and
// the wake-up pipe tells it when a post is queued, so nothing waits on time.
#include "term/mailbox.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <string>

namespace tideloom::term::detail {
namespace {

using namespace std::chrono_literals;

// The post is queued: it wakes the loop only after the message is in.
bool woken(const Mailbox<std::string>& mailbox) {
  pollfd p{static_cast<int>(mailbox.wake().handle()), POLLIN, 0};
  return poll(&p, 1, 10'000) == 1;
}

TEST(ThreadedMailboxTest, WaitingPostReturnsWhenTakenOrClosed) {
  struct Case {
    const char* name;
    bool close;  // the loop ends instead of taking the message
  } cases[] = {{"taken", false}, {"closed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox<std::string> mailbox;
    ASSERT_TRUE(mailbox.ready());
    auto poster = std::async(std::launch::async, [&] { mailbox.put("hello", true); });
    ASSERT_TRUE(woken(mailbox));
    if (c.close) {
      mailbox.close();
      EXPECT_EQ(mailbox.take(), std::nullopt) << "a closed mailbox hands out nothing";
    } else {
      EXPECT_EQ(mailbox.take(), std::optional<std::string>("hello"));
    }
    EXPECT_EQ(poster.wait_for(10s), std::future_status::ready);
  }
}

}  // namespace
}  // namespace tideloom::term::detail
