// sendfile(2): the page cache goes to the output without a copy in the program (and to /dev/null
// without any).
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cerrno>

#include "cli/spool_copy.hpp"

namespace tideloom::cli {

std::uint64_t copyInKernel(std::FILE* from, std::FILE* to) {
  const int in = fileno(from);
  const int out = fileno(to);
  struct stat status {};
  if (in < 0 || out < 0 || fstat(in, &status) != 0) return 0;
  off_t offset = 0;
  while (offset < status.st_size) {
    const ssize_t sent = sendfile(out, in, &offset, static_cast<size_t>(status.st_size - offset));
    if (sent > 0 || (sent < 0 && errno == EINTR)) continue;
    break;  // an output that sendfile does not write to (one opened to append, ...): the rest goes by hand
  }
  return static_cast<std::uint64_t>(offset);
}

}  // namespace tideloom::cli
