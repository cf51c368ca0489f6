#pragma once
// Directories that hold the node token and its lock: made for their owner alone
// (private_directories_posix.cpp: 0700 less the umask; private_directories_windows.cpp: the
// permissions the parent hands down, which under the user's profile are the user's own).
#include <filesystem>
#include <system_error>

namespace tideloom::support {

// Creates `dir` and each missing parent. No error when `dir` is a directory afterwards, whoever
// made it (an empty `dir` is the current one); else the error, and in `failed` the directory it
// concerns.
std::error_code makePrivateDirectories(const std::filesystem::path& dir, std::filesystem::path& failed);

}  // namespace tideloom::support
