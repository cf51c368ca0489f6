// The node lock on Windows: LockFileEx on the lock file, held by its handle (kept as a C runtime
// descriptor, so that closing it releases the lock as on POSIX).
#include "service/node_lock.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "support/windows_error.hpp"

namespace tideloom::service {
NodeLock NodeLock::take(const std::string& configPath) {
  const std::string path = configPath + ".lock";
  const auto unavailable = [&path](const std::string& why) {
    return NodeLock(Outcome::Unavailable, -1, fmt::format("cannot lock {}: {}", path, why));
  };
  const std::filesystem::path file = std::filesystem::u8path(path);
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return unavailable(ec.message());
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A lock file that is there but not ours to write still takes a lock when opened for reading.
    handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return unavailable(support::windowsErrorText(GetLastError()));
  OVERLAPPED whole{};
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return NodeLock(Outcome::Busy, -1, "");
    return unavailable(support::windowsErrorText(error));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR);
  if (fd < 0) {
    CloseHandle(handle);
    return unavailable("no descriptor for the lock file");
  }
  return NodeLock(Outcome::Held, fd, "");
}

NodeLock::NodeLock(NodeLock&& other) noexcept
    : outcome_(other.outcome_), fd_(std::exchange(other.fd_, -1)), problem_(std::move(other.problem_)) {}

NodeLock& NodeLock::operator=(NodeLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    outcome_ = other.outcome_;
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

NodeLock::~NodeLock() {
  if (fd_ >= 0) _close(fd_);
}

}  // namespace tideloom::service
