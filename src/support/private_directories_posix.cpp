#include "support/private_directories.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace tideloom::support {

std::error_code makePrivateDirectories(const std::filesystem::path& dir, std::filesystem::path& failed) {
  if (dir.empty()) return {};
  // Every step is tried: one that exists says EEXIST, even where its parent is not ours to write.
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    failed = partial;
    return {errno, std::generic_category()};
  }
  struct stat st {};
  const int err = stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (err != 0) failed = dir;
  return {err, std::generic_category()};
}

}  // namespace tideloom::support
