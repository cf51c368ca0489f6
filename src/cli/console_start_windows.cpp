#include "cli/console_start.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace tideloom::cli {
namespace {

// What a console had before we changed it, put back at exit.
UINT savedOutputCodePage = 0;
DWORD savedModes[2] = {};
bool changedModes[2] = {};
constexpr DWORD kStdHandles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

void restoreConsole() {
  for (int i = 0; i < 2; ++i) {
    if (changedModes[i]) SetConsoleMode(GetStdHandle(kStdHandles[i]), savedModes[i]);
  }
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

// The file name of the process that started this one ("explorer.exe", "cmd.exe"), or empty.
std::wstring parentProcessName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  std::wstring name;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) {
      name.assign(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
      break;
    }
  }
  CloseHandle(snapshot);
  return name;
}

}  // namespace

std::optional<int> prepareConsole() {
  // The bytes written are the program's own, the same as on Linux: no "\r" added to "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (const UINT current = GetConsoleOutputCP(); current != 0 && current != CP_UTF8) {
    savedOutputCodePage = current;
    SetConsoleOutputCP(CP_UTF8);
  }
  for (int i = 0; i < 2; ++i) {
    HANDLE console = GetStdHandle(kStdHandles[i]);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) == 0) continue;
    const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (wanted != mode && SetConsoleMode(console, wanted) != 0) {
      savedModes[i] = mode;
      changedModes[i] = true;
    }
  }
  std::atexit(restoreConsole);

  if (_wcsicmp(parentProcessName().c_str(), L"explorer.exe") == 0) {
    std::fputs("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n", stdout);
    std::fflush(stdout);
    Sleep(5000);
    return 1;
  }
  return std::nullopt;
}

}  // namespace tideloom::cli
