#pragma once
// What a settings save (config_save_posix.cpp, config_save_windows.cpp) does alike everywhere: its
// directories, made private, and its temporary files, beside the file and named ".<name>.tmp-"
// and six letters or digits, so that the next save knows a file that a killed one left behind
// (it may hold the token) and removes it.
#include <filesystem>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace tideloom::cli {

// The directory and its missing parents, for the user alone; "mkdir DIR: why" when one fails.
support::Status makeConfigDirectories(const std::filesystem::path& dir);

// The directory a file lies in ("." for a bare name).
std::filesystem::path directoryOf(const std::filesystem::path& file);
// A temporary name for `target` that no save used before, most likely.
std::filesystem::path randomTempPath(const std::filesystem::path& target);
// A mkstemp template for `target`: the temporary name with "XXXXXX" where the letters go.
std::string tempTemplate(const std::filesystem::path& target);
// The entries beside `target` that carry a temporary name of ours, whatever their kind or owner:
// the platform checks those before it removes one.
std::vector<std::filesystem::path> strayTempFiles(const std::filesystem::path& target);

}  // namespace tideloom::cli
