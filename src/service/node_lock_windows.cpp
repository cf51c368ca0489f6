// The node lock on Windows: LockFileEx on "<file>.lock", held by its handle (kept as a C runtime
// descriptor, so that closing it releases the lock as on POSIX). The configuration file itself
// is not locked here: a Windows lock is mandatory and would keep every other command from
// reading the settings.
#include "service/node_lock.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "support/private_directories.hpp"
#include "support/windows_error.hpp"

namespace tideloom::service {
namespace {

namespace fs = std::filesystem;

std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  return ec || target.empty() ? path : target.string();
}

// The lock file, for writing where it may be, else for reading; INVALID_HANDLE_VALUE if neither.
HANDLE openLockFile(const fs::path& path, DWORD disposition) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    handle = CreateFileW(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return handle;
}

// Locks the whole file without waiting; the error when it cannot.
DWORD lockWhole(HANDLE handle, DWORD how) {
  OVERLAPPED whole{};
  if (LockFileEx(handle, how | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0) return 0;
  return GetLastError();
}

bool busy(DWORD error) { return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING; }

}  // namespace

NodeLock NodeLock::take(const std::string& configPath) {
  const std::string path = resolved(configPath) + ".lock";
  const auto unavailable = [&path](const std::string& why) {
    return NodeLock(Outcome::Unavailable, {}, {}, fmt::format("cannot lock {}: {}", path, why));
  };
  const fs::path file(path);
  fs::path failedDir;
  if (const std::error_code ec = support::makePrivateDirectories(file.parent_path(), failedDir)) {
    return unavailable(ec.message());
  }
  HANDLE handle = openLockFile(file, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return unavailable(support::lastWindowsErrorText());
  if (const DWORD error = lockWhole(handle, LOCKFILE_EXCLUSIVE_LOCK); error != 0) {
    CloseHandle(handle);
    if (busy(error)) return NodeLock(Outcome::Busy, {}, {}, "");
    return unavailable(support::windowsErrorText(error));
  }
  support::UniqueFd fd(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR));
  if (!fd) {
    CloseHandle(handle);
    return unavailable("no descriptor for the lock file");
  }
  return NodeLock(Outcome::Held, std::move(fd), {}, "");
}

bool NodeLock::heldElsewhere(const std::string& configPath) {
  HANDLE handle = openLockFile(fs::path(resolved(configPath) + ".lock"), OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A shared lock meets a node's exclusive one and no other probe.
  const bool held = busy(lockWhole(handle, 0));
  CloseHandle(handle);
  return held;
}

}  // namespace tideloom::service
