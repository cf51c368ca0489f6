// Saving the settings file on Windows. The file holds the node token, so a save must never leave
// it truncated nor leave copies of it lying about: the bytes go to a new temporary file in the
// same directory, which is flushed and then replaces the file in one step (MoveFileEx, which
// keeps no copy behind); temporary files of ours that an interrupted save left behind are
// removed by the next one. The directory's permissions come from the user's profile, which only
// the user (and the system's administrators) may read.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "cli/config.hpp"
#include "cli/config_save_files.hpp"
#include "support/windows_error.hpp"

namespace tideloom::cli {
namespace {

namespace fs = std::filesystem;
using support::Status;

tl::unexpected<support::Error> sysFailure(const char* op, const fs::path& path, DWORD code) {
  return support::fail(support::ErrorKind::LocalIo,
                       std::string(op) + " " + path.string() + ": " + support::windowsErrorText(code));
}

void removeStrays(const fs::path& file) {
  for (const fs::path& stray : strayTempFiles(file)) DeleteFileW(stray.c_str());
}

Status writeNew(const fs::path& temp, const std::string& bytes) {
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return sysFailure("open", temp, GetLastError());
  DWORD written = 0;
  const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                     written == bytes.size();
  const DWORD writeError = wrote ? 0 : GetLastError();
  const bool flushed = wrote && FlushFileBuffers(file) != 0;
  const DWORD flushError = flushed ? 0 : GetLastError();
  CloseHandle(file);
  if (!wrote) return sysFailure("write", temp, writeError != 0 ? writeError : ERROR_WRITE_FAULT);
  if (!flushed) return sysFailure("sync", temp, flushError);
  return {};
}

}  // namespace

// Windows files have no mode bits for group and others to lose: the notice stays empty.
support::Result<SaveReport> saveCfg(const std::string& configFile, const FileConfig& cfg) {
  const fs::path target(configFile);
  if (Status st = makeConfigDirectories(target.parent_path()); !st.has_value()) return tl::unexpected(st.error());
  std::error_code ec;
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
    return support::fail(support::ErrorKind::LocalIo, "open " + target.string() + ": not a regular file");
  }
  removeStrays(target);
  const fs::path temp = randomTempPath(target);
  if (Status st = writeNew(temp, encodeCfg(cfg)); !st.has_value()) {
    DeleteFileW(temp.c_str());
    return tl::unexpected(st.error());
  }
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return sysFailure("rename", target, error);
  }
  return SaveReport{};
}

}  // namespace tideloom::cli
