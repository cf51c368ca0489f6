// login --token-file: the token from a file or standard input, so that it never shows in the
// process list or the shell history.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "cli/failure_line.hpp"
#include "cli/setup.hpp"
#include "support/fd_io.hpp"
#include "support/file_flags.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"

namespace tideloom::cli {

namespace {

// A token is short; a first line longer than this is not one (say, /dev/zero).
constexpr size_t kMaxTokenLine = 64 * 1024;

}  // namespace

support::Result<std::string> readTokenFile(const std::string& path) {
  const bool fromStdin = path == "-";
  const std::string shown = fromStdin ? "standard input" : path;
  // Pipes and process substitutions (/dev/fd/N) are welcome, so any readable file is.
  support::UniqueFd opened;
  if (!fromStdin) opened.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_BINARY));
  const int fd = fromStdin ? STDIN_FILENO : opened.get();
  if (fd < 0) return support::fail(support::ErrorKind::LocalIo, "token file " + shown + ": " + std::strerror(errno));
  // As ssh does for keys: a token that others can read is said to be so, and then used.
  struct stat st {};
  if (!fromStdin && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 044) != 0) {
    printNotice(
        fmt::format("token file {} is readable by group or others (mode {:04o}): keep it to its owner "
                    "(chmod 600)",
                    shown, static_cast<unsigned>(st.st_mode & 07777)));
  }

  // Up to the first line break (one byte past the longest line, to tell one too long); bytes
  // are read one at a time from standard input, so that nothing after the line is taken from a
  // shared input.
  std::string text;
  if (!support::readUpTo(fd, kMaxTokenLine + 1, text, {'\n', fromStdin ? std::size_t{1} : std::size_t{4096}})) {
    return support::fail(support::ErrorKind::LocalIo, "token file " + shown + ": " + std::strerror(errno));
  }
  const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.size() > kMaxTokenLine)
    return support::fail(support::ErrorKind::Refused, "token file " + shown + ": first line too long for a token");
  std::string token(support::trimSpace(line));
  if (token.empty())
    return support::fail(support::ErrorKind::Refused, "token file " + shown + ": no token in its first line");
  return token;
}

}  // namespace tideloom::cli
