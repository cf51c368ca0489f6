/*
 * Checks who closes a descriptor and how the read and write loops end, using real pipes and
 * /dev/null. makePipe hands both ends to owners, so they close when a test returns early. Where a
 * call should fail, errno is cleared first and read straight after. The last test changes the
 * signal action and timer of the whole process and puts them back.
 */
#include "support/fd_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "support/unique_fd.hpp"

namespace tideloom::support {
namespace {

// Asks about the number, not the file behind it: a closed number that has been handed out again
// looks open. The tests therefore open nothing between a close and this check.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// EXPECT is used because ASSERT cannot return from a function that has a result.
Pipe makePipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(UniqueFdTest, EachDescriptorIsClosedOnceByItsLastOwner) {
  Pipe pipe = makePipe();
  const int readFd = pipe.readEnd.get();
  const int writeFd = pipe.writeEnd.get();

  UniqueFd moved(std::move(pipe.readEnd));
  EXPECT_FALSE(pipe.readEnd.valid());
  EXPECT_EQ(moved.get(), readFd);
  EXPECT_TRUE(isOpen(readFd));

  // Moving onto an owner closes what it held; moving onto itself changes nothing.
  moved = std::move(pipe.writeEnd);
  EXPECT_FALSE(isOpen(readFd));
  EXPECT_EQ(moved.get(), writeFd);
  UniqueFd& alias = moved;
  moved = std::move(alias);
  EXPECT_TRUE(isOpen(writeFd));

  // From here the bare number is the test's to close, which the short-lived owner below does.
  const int released = moved.release();
  EXPECT_FALSE(moved.valid());
  EXPECT_TRUE(isOpen(released));
  { const UniqueFd owner(released); }
  EXPECT_FALSE(isOpen(released));
}

TEST(UniqueFdTest, CloseReportsItsOutcomeAndResetKeepsErrno) {
  Pipe pipe = makePipe();
  const int fd = pipe.readEnd.get();
  EXPECT_TRUE(pipe.readEnd.close());
  EXPECT_FALSE(isOpen(fd));
  EXPECT_TRUE(pipe.readEnd.close());  // nothing left to close

  UniqueFd stale(fd);  // already closed: close says so
  errno = 0;
  EXPECT_FALSE(stale.close());
  EXPECT_EQ(errno, EBADF);

  // The close inside reset must leave an earlier error readable, so that cleanup on a failure path
  // does not hide its cause.
  errno = ENOSPC;
  pipe.writeEnd.reset();
  EXPECT_EQ(errno, ENOSPC);
}

TEST(FdIoTest, WriteAllFailsWithTheDescriptorsError) {
  const UniqueFd readOnly(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly.valid());
  errno = 0;
  EXPECT_FALSE(writeAll(readOnly.get(), "bytes"));
  EXPECT_EQ(errno, EBADF);
  // Nothing to write is a success, even on the descriptor that just refused five bytes.
  EXPECT_TRUE(writeAll(readOnly.get(), ""));
}

TEST(FdIoTest, ReadUpToStopsAtTheLimitTheEndOrTheByte) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t limit;
    ReadUntil until;
    std::string want;
    std::string left;  // what a later reader of the pipe still gets
  } cases[] = {
      {"the limit", "abcdef", 4, {}, "abcd", "ef"},
      {"the end before the limit", "abc", 10, {}, "abc", ""},
      {"a line, one byte at a time", "tok\nrest", 100, {'\n', 1}, "tok\n", "rest"},
      {"a line, in chunks", "tok\nrest", 100, {'\n', 4096}, "tok\nrest", ""},
      {"a line longer than the limit", "abcdef\n", 3, {'\n', 1}, "abc", "def\n"},
  };
  // With a chunk of 1 nothing past the line feed is taken, so "rest" stays in the pipe; with 4096
  // one read brings both and out keeps them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe = makePipe();
    ASSERT_TRUE(writeAll(pipe.writeEnd.get(), c.input));
    // The reader sees the end only once the write end is closed; left open, the second read would
    // wait forever.
    ASSERT_TRUE(pipe.writeEnd.close());
    // The leading mark shows that readUpTo appends and keeps what out already held.
    std::string out = ">";
    EXPECT_TRUE(readUpTo(pipe.readEnd.get(), c.limit, out, c.until));
    EXPECT_EQ(out, ">" + c.want);
    std::string left;
    EXPECT_TRUE(readUpTo(pipe.readEnd.get(), 100, left));
    EXPECT_EQ(left, c.left);
  }
}

TEST(FdIoTest, ReadUpToFailsWithTheDescriptorsError) {
  const UniqueFd writeOnly(open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writeOnly.valid());
  std::string out;
  errno = 0;
  EXPECT_FALSE(readUpTo(writeOnly.get(), 10, out));
  EXPECT_EQ(errno, EBADF);
}

std::atomic<int> interruptions{0};
extern "C" void countInterruption(int) { interruptions.fetch_add(1, std::memory_order_relaxed); }

// A write into a full pipe that a signal interrupts returns early: with what went so far, or
// with EINTR when nothing did. Every byte must still arrive, once and in order.
TEST(ThreadedFdIoTest, WriteAllCarriesOnAfterSignalsAndShortWrites) {
  std::string bytes(4 << 20, '\0');
  // The pattern repeats every 251 bytes, so a lost or doubled block of 512 shifts what follows and
  // shows in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  Pipe pipe = makePipe();

  struct sigaction action {};
  action.sa_handler = countInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the write is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

  // The reader blocks the signal (its thread inherits the mask), so the writer takes it.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  std::string got;
  bool readOk = false;
  // A limit one above the expected size lets a surplus byte show. The reader's results are looked
  // at only after join.
  std::thread reader([&] { readOk = readUpTo(pipe.readEnd.get(), bytes.size() + 1, got, {std::nullopt, 512}); });
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

  itimerval every{{0, 200}, {0, 200}};
  setitimer(ITIMER_REAL, &every, nullptr);
  const bool wrote = writeAll(pipe.writeEnd.get(), bytes);
  itimerval off{};
  // The timer stops before the old action returns: the default action of SIGALRM ends the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  const bool closed = pipe.writeEnd.close();
  reader.join();
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_TRUE(wrote) << std::strerror(errno);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(readOk);
  EXPECT_EQ(got.size(), bytes.size());
  // Compared as a bool so that a failure does not print 4 MiB.
  EXPECT_TRUE(got == bytes);
  RecordProperty("interruptions", interruptions.load());
}

}  // namespace
}  // namespace tideloom::support
