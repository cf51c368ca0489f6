#pragma once
// The log's descriptor as the platform offers it (log_output_posix.cpp: poll and write;
// log_output_windows.cpp: the C runtime's descriptors, which only block). The log's writer thread
// waits through it in short slices, so that it can give up on a reader that never reads.
#include <chrono>
#include <cstddef>

namespace tideloom::service {

enum class Writable {
  Ready,   // more bytes may be written
  NotYet,  // nothing changed within the limit (or a signal came): ask again
  Never,   // an error or a hang-up: the reader is gone
};

// Waits up to `limit` for `fd` to take more bytes.
Writable waitWritable(int fd, std::chrono::milliseconds limit);
// Writes what `fd` takes of the bytes: how many, 0 to try again, -1 when it takes none any more.
long writeSome(int fd, const char* data, std::size_t size);

}  // namespace tideloom::service
