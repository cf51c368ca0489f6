#include "cli/config_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    absent = errno == ENOENT;
    return "";
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxConfigBytes) {
    close(fd);
    return "";
  }
  std::string text;
  char buf[4096];
  bool failed = false;
  // Up to one byte past the limit, so that a file that grew since fstat is caught.
  while (text.size() <= static_cast<size_t>(kMaxConfigBytes)) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (failed || text.size() > static_cast<size_t>(kMaxConfigBytes)) return "";
  return text;
}

}  // namespace tideloom::cli
