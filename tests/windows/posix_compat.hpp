#pragma once
// The few POSIX calls of the shared test helpers, for the Windows test build (included before
// every test file there): setenv, unsetenv and mkdtemp over the C runtime's own functions.
#include <direct.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// The C runtime cannot hold an empty value: "" removes the variable, which every caller here
// treats alike (an empty variable counts as unset).
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline char* mkdtemp(char* pattern) {
  if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0 || _mkdir(pattern) != 0) return nullptr;
  return pattern;
}
