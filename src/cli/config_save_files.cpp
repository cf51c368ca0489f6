/*
 * Builds and recognises the names of the temporary files used by a settings save, and creates the
 * directories it needs. Creation and the search for leftovers share one prefix and one suffix
 * length, so a name made here is found again by a later save. Nothing in this code creates or
 * deletes the temporary files themselves; callers do that with the paths they get.
 */
#include "cli/config_save_files.hpp"

#include <cctype>
#include <random>
#include <string_view>
#include <system_error>

#include "support/private_directories.hpp"

namespace tideloom::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // as mkstemp's XXXXXX

// ".config.json.tmp-" for config.json.
std::string tempPrefix(const fs::path& file) {
  std::string prefix = ".";
  prefix += file.filename().string();
  prefix += kTempMarker;
  return prefix;
}

std::string randomSuffix() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string out;
  // Six picks from 62 characters; a clash with an existing name is unlikely but possible, so the
  // caller must still create the file exclusively.
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) out += kChars[rd() % kChars.size()];
  return out;
}

bool isTempName(std::string_view name, std::string_view prefix) {
  // For config.json the prefix has 17 characters, so only names of exactly 23 pass; a longer name
  // with the same start is left alone.
  if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    // The cast matters: isalnum is undefined for negative values, which a plain char may hold.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace

support::Status makeConfigDirectories(const fs::path& dir) {
  fs::path failed;
  if (const std::error_code ec = support::makePrivateDirectories(dir, failed)) {
    return support::fail(support::ErrorKind::LocalIo, "mkdir " + failed.string() + ": " + ec.message());
  }
  return {};
}

fs::path directoryOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

fs::path randomTempPath(const fs::path& target) { return directoryOf(target) / (tempPrefix(target) + randomSuffix()); }

std::string tempTemplate(const fs::path& target) {
  return (directoryOf(target) / (tempPrefix(target) + std::string(kTempSuffixLength, 'X'))).string();
}

std::vector<fs::path> strayTempFiles(const fs::path& target) {
  const std::string prefix = tempPrefix(target);
  std::vector<fs::path> found;
  // Stepped with an error code: a directory that fails half way must not throw out of a save.
  std::error_code ec;
  // If the directory cannot be opened the loop never starts; if stepping fails later, the entries
  // found so far are still returned.
  for (fs::directory_iterator it(directoryOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    if (isTempName(it->path().filename().string(), prefix)) found.push_back(it->path());
  }
  return found;
}

}  // namespace tideloom::cli
