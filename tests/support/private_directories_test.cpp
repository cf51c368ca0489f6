#include "support/private_directories.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "cli/run_binary.hpp"

namespace tideloom::support {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateDirectoriesTest, EachNewDirectoryIsTheOwnersAlone) {
  const testing::TempDir tmp;
  const fs::path existing = tmp.path() / "shared";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read);
  const mode_t savedMask = umask(022);
  fs::path failed;
  const std::error_code ec = makePrivateDirectories(existing / "a" / "b", failed);
  umask(savedMask);

  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(modeOf(existing / "a"), 0700u);
  EXPECT_EQ(modeOf(existing / "a" / "b"), 0700u);
  EXPECT_EQ(modeOf(existing), 0774u);  // what was there stays as it was
  EXPECT_FALSE(makePrivateDirectories(existing / "a" / "b", failed)) << "made already";
  EXPECT_FALSE(makePrivateDirectories("", failed)) << "the current directory";
}

TEST(PrivateDirectoriesTest, AFileInTheWayIsNamed) {
  const testing::TempDir tmp;
  const fs::path file = tmp.path() / "file";
  testing::writeFile(file, "not a directory");
  struct Case {
    const char* name;
    fs::path dir;
    fs::path failed;
  } cases[] = {
      {"as the directory itself", file, file},
      {"as a parent", file / "below" / "deeper", file / "below"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path failed;
    const std::error_code ec = makePrivateDirectories(c.dir, failed);
    EXPECT_EQ(ec, std::error_code(ENOTDIR, std::generic_category())) << ec.message();
    EXPECT_EQ(failed, c.failed);
  }
}

}  // namespace
}  // namespace tideloom::support
