// Saving the settings file. The file holds the node token, so a save must never leave it
// truncated: the bytes go to a temporary file beside it, are synced, and replace it by rename.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/config.hpp"

namespace tideloom::cli {

namespace {

namespace fs = std::filesystem;
using support::fail;
using support::Status;

std::string sysError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Creates the directory and its missing parents, each with 0700 (less the umask).
Status makeDirs(const fs::path& dir) {
  if (dir.empty()) return {};
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(sysError("mkdir", partial.string(), errno));
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return fail(sysError("mkdir", dir.string(), errno));
  if (!S_ISDIR(st.st_mode)) return fail(sysError("mkdir", dir.string(), ENOTDIR));
  return {};
}

// Follows a chain of symbolic links to the file they name (which may not exist yet), so that
// a linked config file is updated rather than replaced by a plain file.
support::Result<fs::path> resolveLinks(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return fail("readlink " + path.string() + ": " + ec.message());
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
  }
  return fail(sysError("open", path.string(), ELOOP));
}

Status writeAll(int fd, const std::string& bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sysError("write", name, errno));
    done += static_cast<size_t>(n);
  }
  return {};
}

Status replaceFile(const fs::path& target, const std::string& bytes) {
  // An existing file keeps its permission bits; a new one keeps mkstemp's 0600 (less the umask).
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;

  std::string tmp = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return fail(sysError("open", target.string(), errno));

  Status st = writeAll(fd, bytes, tmp);
  if (st.has_value() && existed && fchmod(fd, old.st_mode & 07777) != 0) st = fail(sysError("chmod", tmp, errno));
  if (st.has_value() && fsync(fd) != 0) st = fail(sysError("sync", tmp, errno));
  if (close(fd) != 0 && st.has_value()) st = fail(sysError("close", tmp, errno));
  if (st.has_value() && rename(tmp.c_str(), target.c_str()) != 0) {
    st = fail(sysError("rename", target.string(), errno));
  }
  if (!st.has_value()) {
    unlink(tmp.c_str());
    return st;
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  if (const int dirfd = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return {};
}

}  // namespace

Status saveCfg(const fileConfig& cfg) {
  const fs::path path(configPath());
  if (Status st = makeDirs(path.parent_path()); !st.has_value()) return st;
  auto target = resolveLinks(path);
  if (!target.has_value()) return tl::unexpected(target.error());
  if (*target != path) {
    if (Status st = makeDirs(target->parent_path()); !st.has_value()) return st;
  }
  return replaceFile(*target, encodeCfg(cfg));
}

}  // namespace tideloom::cli
