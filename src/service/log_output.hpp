#pragma once
// The log's descriptor as the platform offers it (log_output_posix.cpp: O_NONBLOCK and poll;
// log_output_windows.cpp: the C runtime's descriptors, which only block).
#include <chrono>

namespace tideloom::service {

// Makes `fd` non-blocking; its flags before, or -1 when nothing changed.
int makeNonBlocking(int fd);
// Puts back what makeNonBlocking returned (nothing for -1).
void restoreFlags(int fd, int savedFlags);
// Waits up to `limit` for `fd` to take more bytes; false on time-out, error or hang-up.
bool waitWritable(int fd, std::chrono::milliseconds limit);

}  // namespace tideloom::service
