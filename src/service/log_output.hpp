#pragma once
// The log's descriptor as the platform offers it (log_output_posix.cpp: poll and write;
// log_output_windows.cpp: the descriptor's handle, whose writes only block). The log's writer
// thread waits through it in short slices, so that it can give up on a reader that never reads;
// where a write cannot wait in slices, the log breaks it off with a WriteCanceller.
#include <chrono>
#include <cstddef>
#include <cstdint>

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

// Made by a writer thread for itself: another thread's cancel() makes the writer's write in
// progress fail at once (Windows: CancelSynchronousIo). It does nothing where writes never block
// past a slice (POSIX), and where the system cannot break a write off the log leaves the writer
// behind when it gives up on it.
class WriteCanceller {
 public:
  WriteCanceller();
  ~WriteCanceller();
  WriteCanceller(const WriteCanceller&) = delete;
  WriteCanceller& operator=(const WriteCanceller&) = delete;

  void cancel() const;

 private:
  [[maybe_unused]] std::intptr_t thread_ = 0;  // the writer thread where it can be cancelled
};

// A reader of the log that goes away (a closed pipe, journald restarting) must not end the
// process: from here on a write to it fails instead (POSIX: SIGPIPE ignored; Windows has no such
// signal).
void ignoreBrokenPipes();

}  // namespace tideloom::service
