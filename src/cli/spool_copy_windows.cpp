// Windows: the C runtime's descriptors have no kernel copy; the caller copies it all.
#include "cli/spool_copy.hpp"

namespace tideloom::cli {

std::uint64_t copyInKernel(std::FILE* from, std::FILE* to) {
  (void)from;
  (void)to;
  return 0;
}

}  // namespace tideloom::cli
