/*
 * Creates the whole path in one library call, then checks that it is a directory; a failure names
 * dir itself, whichever level stopped it.
 */
#include "support/private_directories.hpp"

namespace tideloom::support {

std::error_code makePrivateDirectories(const std::filesystem::path& dir, std::filesystem::path& failed) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && !std::filesystem::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) failed = dir;
  return ec;
}

}  // namespace tideloom::support
