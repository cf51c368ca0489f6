// The C runtime's descriptors have no non-blocking mode: every write waits until it is taken,
// so nothing is ever left pending to wait for.
#include "service/log_output.hpp"

namespace tideloom::service {

int makeNonBlocking(int /*fd*/) { return -1; }

void restoreFlags(int /*fd*/, int /*savedFlags*/) {}

bool waitWritable(int /*fd*/, std::chrono::milliseconds limit) { return limit.count() > 0; }

}  // namespace tideloom::service
