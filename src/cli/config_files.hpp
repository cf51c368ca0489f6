#pragma once
// The operating system's side of the configuration (config_files_posix.cpp,
// config_files_windows.cpp): where the user's home is, the machine's name, reading the file.
#include <string>

namespace tideloom::cli {

// A settings file is small. Anything larger counts as unreadable.
inline constexpr long kMaxConfigBytes = 1 << 20;

// The user's home directory as the system records it (POSIX: the password database's entry
// when that directory exists, as system users often have a home such as /nonexistent; Windows:
// USERPROFILE); empty when there is none. HOME is looked at before this.
std::string systemHomeDir();
// The host name the system reports; empty when the lookup fails.
std::string systemHostname();
// The whole file, or nothing when it cannot be read (absent, not permitted, not a regular file,
// larger than kMaxConfigBytes); `absent` tells the first case from the others.
std::string readConfigText(const std::string& path, bool& absent);

}  // namespace tideloom::cli
