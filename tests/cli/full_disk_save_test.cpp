// A config file saved in place (here: hard-linked) on a file system that is full: a small tmpfs
// of our own, filled up.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli_fixture.hpp"

namespace tideloom::testing {
namespace {

namespace fs = std::filesystem;

// A tmpfs mounted for the test's length; `error` says why not when it could not be.
class SmallTmpfs {
 public:
  SmallTmpfs(const fs::path& dir, const std::string& options) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) error_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

// Writes to a new file until the file system has no block left.
void fill(const fs::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

// 153 bytes of valid JSON became 4,096 bytes of garbage: a rewrite in place that ran out of
// space half way.
TEST_F(CliBinaryTest, InPlaceSaveOnAFullFileSystemKeepsTheOldFileWhole) {
  const fs::path file = configIn(home_);
  const SmallTmpfs tmpfs(file.parent_path(), "size=64k,mode=0700");
  if (!tmpfs.error().empty()) GTEST_SKIP() << tmpfs.error();

  const auto first = runTideloom({"login", "--token", "tok-old", "--server", server_.url()}, home_.path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const fs::path link = file.parent_path() / "config-link.json";
  fs::create_hard_link(file, link);  // a rename would detach it: the save goes in place
  fill(file.parent_path() / "filler");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  const std::string before = readFile(file);

  // New bytes that need more room than the old ones have: refused whole.
  const std::string longName(6000, 'n');
  const auto full =
      runTideloom({"login", "--token", "tok-new", "--name", longName, "--server", server_.url()}, home_.path());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "✗ write " + file.string() + ": No space left on device\n");
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(readFile(link), before);

  // Not linked: the new file that would replace it cannot be written either, and goes.
  fs::remove(link);
  const auto replaced =
      runTideloom({"login", "--token", "tok-new", "--name", longName, "--server", server_.url()}, home_.path());
  EXPECT_EQ(replaced.exitCode, 1);
  EXPECT_EQ(replaced.err, "✗ write " + file.string() + ": No space left on device\n");
  EXPECT_EQ(readFile(file), before);
  fs::create_hard_link(file, link);

  // New bytes that fit in the old one's room still go in.
  const auto fits = runTideloom({"login", "--token", "tok-new", "--server", server_.url()}, home_.path());
  EXPECT_EQ(fits.exitCode, 0) << fits.err;
  EXPECT_NE(readFile(link).find("\"tok-new\""), std::string::npos);
  size_t after = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++after;
  EXPECT_EQ(after, entries);  // no temporary file left behind
}

}  // namespace
}  // namespace tideloom::testing
