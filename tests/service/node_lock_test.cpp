// The one-node lock: a second holder is refused, and the lock goes with its process however the
// process ends.
#include "service/node_lock.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tideloom::service {
namespace {

namespace fs = std::filesystem;
using Outcome = NodeLock::Outcome;

class NodeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tideloom-lock-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(NodeLockTest, OneHolderPerConfiguration) {
  const std::string config = (dir_ / "a" / "b" / "config.json").string();
  {
    const NodeLock first = NodeLock::take(config);
    EXPECT_EQ(first.outcome(), Outcome::Held) << first.problem();
    EXPECT_EQ(NodeLock::take(config).outcome(), Outcome::Busy);
    // Another configuration in the same directory is another node.
    EXPECT_EQ(NodeLock::take((dir_ / "a" / "b" / "other.json").string()).outcome(), Outcome::Held);
  }
  EXPECT_EQ(NodeLock::take(config).outcome(), Outcome::Held);  // released with its holder
  EXPECT_TRUE(fs::exists(config + ".lock"));
  EXPECT_FALSE(fs::exists(config));  // the configuration itself is not touched
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((config + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// A holder that dies without letting go (a crash, kill -9) leaves nothing stale.
TEST_F(NodeLockTest, TheLockEndsWithItsProcess) {
  const std::string config = (dir_ / "config.json").string();
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    const NodeLock lock = NodeLock::take(config);
    const char held = lock.outcome() == Outcome::Held ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    char byte = 0;
    (void)!read(release[0], &byte, 1);
    _exit(3);  // no destructor runs
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  EXPECT_EQ(NodeLock::take(config).outcome(), Outcome::Busy);
  (void)!write(release[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(NodeLock::take(config).outcome(), Outcome::Held);
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// The lock belongs to the file, not to the name it was started with.
TEST_F(NodeLockTest, ASecondNameOfTheSameFileIsRefused) {
  const fs::path config = dir_ / "etc" / "config.json";
  fs::create_directories(config.parent_path());
  fs::create_directories(dir_ / "other");
  std::ofstream(config) << "{}";
  fs::create_symlink(config, dir_ / "link.json");
  fs::create_hard_link(config, dir_ / "other" / "hard.json");
  fs::create_directory_symlink(config.parent_path(), dir_ / "etc-link");

  const NodeLock held = NodeLock::take(config.string());
  ASSERT_EQ(held.outcome(), Outcome::Held) << held.problem();
  for (const fs::path& name : {dir_ / "link.json", dir_ / "other" / "hard.json", dir_ / "etc-link" / "config.json",
                               dir_ / "other" / ".." / "etc" / "config.json"}) {
    SCOPED_TRACE(name.string());
    EXPECT_EQ(NodeLock::take(name.string()).outcome(), Outcome::Busy);
  }
  EXPECT_FALSE(fs::exists(dir_ / "link.json.lock"));  // a symbolic link leads to the target's lock
}

TEST_F(NodeLockTest, AnotherProcessHoldingItIsSeenWithoutCreatingAnything) {
  const std::string config = (dir_ / "conf" / "config.json").string();
  EXPECT_FALSE(NodeLock::heldElsewhere(config));
  EXPECT_FALSE(fs::exists(dir_ / "conf"));
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    const NodeLock lock = NodeLock::take(config);
    (void)!write(ready[1], "y", 1);
    char byte = 0;
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(NodeLock::heldElsewhere(config));
  (void)!write(release[1], "x", 1);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(NodeLock::heldElsewhere(config));
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(NodeLockTest, NoPlaceForALockIsNotAFailure) {
  std::ofstream(dir_ / "file") << "not a directory";
  const std::string config = (dir_ / "file" / "config.json").string();
  const NodeLock lock = NodeLock::take(config);
  EXPECT_EQ(lock.outcome(), Outcome::Unavailable);
  EXPECT_EQ(lock.problem(), "cannot lock " + config + ".lock: Not a directory");
}

}  // namespace
}  // namespace tideloom::service
