/*
 * Answers the configuration's questions to the system through the Win32 API: home directory, host
 * name and the text of the settings file. Failures come back as empty strings, and only the file
 * reader tells a missing file from other failures.
 */
#include "cli/config_files.hpp"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

namespace tideloom::cli {
namespace {

struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

}  // namespace

std::string systemHomeDir() {
  const char* profile = std::getenv("USERPROFILE");
  return profile != nullptr ? profile : "";
}

std::string systemHostname() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (GetComputerNameExA(ComputerNameDnsHostname, name, &size) == 0) return "";
  // On success size holds the length without the terminating null.
  return std::string(name, size);
}

std::string readConfigText(const std::string& path, bool& absent) {
  const Handle file{CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  // Taken right after the open, before another call can overwrite the thread's last error.
  const DWORD openError = file.value == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  absent = openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
  // Pipes and consoles can be opened by path too, but are refused here.
  if (file.value == INVALID_HANDLE_VALUE || GetFileType(file.value) != FILE_TYPE_DISK) return "";
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.value, &size) == 0 || size.QuadPart > kMaxConfigBytes) return "";
  std::string text;
  char buf[4096];
  // Up to one byte past the limit, so that a file that grew since its size was read is caught.
  while (text.size() <= static_cast<size_t>(kMaxConfigBytes)) {
    DWORD n = 0;
    if (ReadFile(file.value, buf, sizeof buf, &n, nullptr) == 0) return "";
    if (n == 0) break;
    text.append(buf, n);
  }
  // Whole chunks are appended, so the text may have passed the limit; it is then dropped, not cut
  // short.
  if (text.size() > static_cast<size_t>(kMaxConfigBytes)) return "";
  return text;
}

}  // namespace tideloom::cli
