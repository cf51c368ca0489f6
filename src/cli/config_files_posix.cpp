#include "cli/config_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/fd_io.hpp"
#include "support/unique_fd.hpp"

namespace tideloom::cli {

std::string systemHomeDir() {
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    struct stat st {};
    if (stat(pw->pw_dir, &st) == 0 && S_ISDIR(st.st_mode)) return pw->pw_dir;
  }
  return "";
}

std::string systemHostname() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string readConfigText(const std::string& path, bool& absent) {
  absent = false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway (a FIFO
  // would block, /dev/zero would never end).
  const support::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    absent = errno == ENOENT;
    return "";
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxConfigBytes) return "";
  std::string text;
  // Up to one byte past the limit, so that a file that grew since fstat is caught.
  const auto limit = static_cast<std::size_t>(kMaxConfigBytes);
  if (!support::readUpTo(fd.get(), limit + 1, text) || text.size() > limit) return "";
  return text;
}

}  // namespace tideloom::cli
