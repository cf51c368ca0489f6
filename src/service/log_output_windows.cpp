// A descriptor's handle has no non-blocking mode and nothing to wait on for room: a write waits
// until it is taken, and the log breaks off one that waits too long with CancelSynchronousIo.
// WriteFile on the handle, not the C runtime's _write: a write left behind then holds no lock of
// the C runtime that the process's exit would wait for.
#include "service/log_output.hpp"

#include <io.h>
#include <windows.h>

#include <climits>

namespace tideloom::service {

Writable waitWritable(int /*fd*/, std::chrono::milliseconds /*limit*/) { return Writable::Ready; }

long writeSome(int fd, const char* data, std::size_t size) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1 || handle == -2) return -1;
  const DWORD part = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
  DWORD written = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(handle), data, part, &written, nullptr) == 0) return -1;
  return written == 0 ? -1 : static_cast<long>(written);
}

WriteCanceller::WriteCanceller() {
  HANDLE self = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) != 0) {
    thread_ = reinterpret_cast<std::intptr_t>(self);
  }
}

WriteCanceller::~WriteCanceller() {
  if (thread_ != 0) CloseHandle(reinterpret_cast<HANDLE>(thread_));
}

void WriteCanceller::cancel() const {
  if (thread_ != 0) CancelSynchronousIo(reinterpret_cast<HANDLE>(thread_));
}

void ignoreBrokenPipes() {}

}  // namespace tideloom::service
