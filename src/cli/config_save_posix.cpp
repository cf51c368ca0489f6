// Saving the settings file. The file holds the node token, so a save must never leave it
// truncated, nor hand it to another owner, nor leave copies of it lying about:
// - the bytes go to an unnamed file in the same directory (O_TMPFILE; a named temporary file
//   where the file system has none), which gets the old file's owner, group and mode (less the
//   group's and others' access when it holds a token), is synced, and then replaces the file by
//   rename;
// - where a new file cannot keep those (a hard-linked file, an owner we cannot give it) or the
//   directory is not writable but the file is, the file is rewritten in place and synced, with
//   its space reserved first and its old bytes put back if the write fails;
// - temporary files of ours that an interrupted save left behind are removed by the next one.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "cli/config.hpp"
#include "cli/config_save_files.hpp"
#include "support/fd_io.hpp"
#include "support/unique_fd.hpp"

namespace tideloom::cli {

namespace {

namespace fs = std::filesystem;
using support::Status;
using support::UniqueFd;

// Every failure here is one of the file system's.
tl::unexpected<support::Error> fail(std::string message) {
  return support::fail(support::ErrorKind::LocalIo, std::move(message));
}

tl::unexpected<support::Error> sysFailure(const char* op, const std::string& path, int err) {
  return fail(std::string(op) + " " + path + ": " + std::strerror(err));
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
  return sysFailure("open", path.string(), ELOOP);
}

// Temporary files of ours that a killed save left behind (they may hold a token): a regular
// file owned by us.
void removeStrays(const fs::path& file) {
  for (const fs::path& stray : strayTempFiles(file)) {
    struct stat st {};
    if (lstat(stray.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(stray.c_str());
  }
}

Status writeAll(int fd, const std::string& bytes, const std::string& name) {
  if (!support::writeAll(fd, bytes)) return sysFailure("write", name, errno);
  return {};
}

// Makes a rename or link in `dir` durable; a failure here loses nothing already written.
void syncDirectory(const fs::path& dir) {
  if (const UniqueFd dirfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirfd.valid()) fsync(dirfd.get());
}

// The whole file as it is, to put back if a rewrite in place fails.
support::Result<std::string> readAll(int fd, const std::string& name) {
  std::string bytes;
  if (!support::readUpTo(fd, std::numeric_limits<std::size_t>::max(), bytes)) return sysFailure("read", name, errno);
  return bytes;
}

// The file holds exactly `bytes`, synced.
Status overwrite(int fd, const std::string& bytes, const std::string& name) {
  if (lseek(fd, 0, SEEK_SET) != 0) return sysFailure("write", name, errno);
  Status st = writeAll(fd, bytes, name);
  if (st.has_value() && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) st = sysFailure("write", name, errno);
  if (st.has_value() && fsync(fd) != 0) st = sysFailure("sync", name, errno);
  return st;
}

// The fallback that keeps the file itself: its inode, links, owner and group. A full file system
// must leave the old file or the new one whole: the space for the new bytes is reserved first (a
// reservation that fails changes nothing), and a write that fails all the same puts the old
// bytes back. `mode` is set before the new bytes go in, so that a token is never readable by
// more than the file will be.
Status writeInPlace(const fs::path& target, const std::string& bytes, std::optional<mode_t> mode) {
  const std::string name = target.string();
  UniqueFd file(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!file) return sysFailure("open", name, errno);
  const int fd = file.get();
  auto old = readAll(fd, name);
  Status st = old.has_value() ? Status() : Status(tl::unexpected(old.error()));
  if (st.has_value() && mode.has_value() && fchmod(fd, *mode) != 0) st = sysFailure("chmod", name, errno);
  bool changed = false;  // the file may no longer hold the old bytes alone
  if (st.has_value() && !bytes.empty()) {
    // Where the file system cannot reserve at all, the old bytes are still put back.
    const int err = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (err != 0 && err != EINVAL && err != EOPNOTSUPP) {
      st = sysFailure("write", name, err);
      changed = true;  // a reservation that failed half way may have made the file longer
    }
  }
  if (st.has_value()) {
    st = overwrite(fd, bytes, name);
    changed = !st.has_value();
  }
  if (changed) static_cast<void>(overwrite(fd, *old, name));  // the old file back, whole
  if (!file.close() && st.has_value()) st = sysFailure("close", name, errno);
  return st;
}

// A new file for the bytes: unnamed (O_TMPFILE) where the file system allows, else named with
// our prefix. `name` is empty for an unnamed one; `err` holds errno when `fd` is not valid.
struct TempFile {
  UniqueFd fd;
  std::string name;
  int err = 0;
};

bool tmpfileUnsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

TempFile createTemp(const fs::path& target, bool allowUnnamed) {
  if (allowUnnamed) {
    UniqueFd fd(open(directoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd) return {std::move(fd), "", 0};
    if (!tmpfileUnsupported(errno)) return {UniqueFd(), "", errno};
  }
  std::string name = tempTemplate(target);
  UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return {UniqueFd(), "", errno};
  return {std::move(fd), name, 0};
}

// Gives an unnamed file a temporary name beside the target (linkat through /proc), so that it
// can then replace the target by rename. Returns the name, or "" with errno set.
std::string nameUnnamed(int fd, const fs::path& target) {
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = randomTempPath(target).string();
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno != EEXIST) return "";
  }
  return "";  // errno is EEXIST
}

enum class Outcome { Done, InPlace, NoUnnamed };

// One attempt at the atomic replacement. Returns InPlace when the file must be rewritten in
// place instead, NoUnnamed when an unnamed file cannot be given a name here.
support::Result<Outcome> replaceFile(const fs::path& target, const std::string& bytes, const struct stat* old,
                                     mode_t mode, bool allowUnnamed) {
  TempFile temp = createTemp(target, allowUnnamed);
  if (!temp.fd) {
    // The directory is not writable; the file may still be.
    if (old != nullptr && (temp.err == EACCES || temp.err == EPERM)) return Outcome::InPlace;
    return sysFailure("open", target.string(), temp.err);
  }
  const int fd = temp.fd.get();
  const std::string shown = temp.name.empty() ? target.string() : temp.name;
  auto discard = [&] {
    temp.fd.reset();
    if (!temp.name.empty()) unlink(temp.name.c_str());
  };

  Status st = writeAll(fd, bytes, shown);
  if (st.has_value() && old != nullptr) {
    // Owner and group first: chown may clear mode bits that fchmod then sets.
    struct stat now {};
    if (fstat(fd, &now) == 0 && (now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
        fchown(fd, old->st_uid, old->st_gid) != 0) {
      if (errno == EPERM) {
        discard();
        return Outcome::InPlace;  // a new file could not belong to the old owner
      }
      st = sysFailure("chown", shown, errno);
    }
    if (st.has_value() && fchmod(fd, mode) != 0) st = sysFailure("chmod", shown, errno);
  }
  if (st.has_value() && fsync(fd) != 0) st = sysFailure("sync", shown, errno);
  if (st.has_value() && temp.name.empty()) {
    temp.name = nameUnnamed(fd, target);
    if (temp.name.empty()) {
      const int err = errno;
      discard();
      if (err == ENOENT) return Outcome::NoUnnamed;  // no /proc
      return sysFailure("link", target.string(), err);
    }
  }
  if (!st.has_value()) {
    discard();
    return tl::unexpected(st.error());
  }
  if (!temp.fd.close()) {
    const int err = errno;
    unlink(temp.name.c_str());
    return sysFailure("close", shown, err);
  }
  if (rename(temp.name.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.name.c_str());
    return sysFailure("rename", target.string(), err);
  }
  syncDirectory(directoryOf(target));
  return Outcome::Done;
}

// Returns the mode the file had when the save took group and other access away from it.
support::Result<std::optional<mode_t>> writeFile(const fs::path& target, const std::string& bytes, bool secret) {
  removeStrays(target);
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;
  // A file that holds a token is never left readable by others: the mode is kept, less their access.
  const mode_t oldMode = existed ? old.st_mode & 07777 : 0600;
  const mode_t mode = secret ? oldMode & ~mode_t{077} : oldMode;
  std::optional<mode_t> tightened;
  if (mode != oldMode) tightened = oldMode;
  if (existed) {
    if (!S_ISREG(old.st_mode)) return fail("open " + target.string() + ": not a regular file");
    // A file the user may not write (say, made read-only on purpose) is not replaced either.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return sysFailure("open", target.string(), errno);
    }
    if (old.st_nlink > 1) {  // a rename would detach the links
      if (Status st = writeInPlace(target, bytes, tightened ? std::optional(mode) : std::nullopt); !st.has_value())
        return tl::unexpected(st.error());
      return tightened;
    }
  }
  auto outcome = replaceFile(target, bytes, existed ? &old : nullptr, mode, true);
  if (outcome.has_value() && *outcome == Outcome::NoUnnamed) {
    outcome = replaceFile(target, bytes, existed ? &old : nullptr, mode, false);
  }
  if (!outcome.has_value()) return tl::unexpected(outcome.error());
  if (*outcome == Outcome::InPlace) {
    if (Status st = writeInPlace(target, bytes, tightened ? std::optional(mode) : std::nullopt); !st.has_value())
      return tl::unexpected(st.error());
  }
  return tightened;
}

}  // namespace

support::Result<SaveReport> saveCfg(const std::string& configFile, const FileConfig& cfg) {
  const fs::path path(configFile);
  if (Status st = makeConfigDirectories(path.parent_path()); !st.has_value()) return tl::unexpected(st.error());
  auto target = resolveLinks(path);
  if (!target.has_value()) return tl::unexpected(target.error());
  if (*target != path) {
    if (Status st = makeConfigDirectories(target->parent_path()); !st.has_value()) return tl::unexpected(st.error());
  }
  auto tightened = writeFile(*target, encodeCfg(cfg), !cfg.nodeToken.empty());
  if (!tightened.has_value()) return tl::unexpected(tightened.error());
  SaveReport report;
  if (tightened->has_value()) {
    report.notice = fmt::format(
        "{} was readable by group or others (mode {:04o}): now {:04o}, as it holds the node token", target->string(),
        static_cast<unsigned>(**tightened), static_cast<unsigned>(**tightened & ~mode_t{077}));
  }
  return report;
}

}  // namespace tideloom::cli
