#include "term/wake_pipe.hpp"

#include <windows.h>

namespace tideloom::term {

// One manual-reset event serves as both ends: notify sets it, drain resets it.
WakePipe::WakePipe() {
  if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr); event != nullptr) {
    read_ = reinterpret_cast<std::intptr_t>(event);
    write_ = read_;
  }
}

WakePipe::~WakePipe() {
  if (read_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(read_));
}

void WakePipe::notify() const {
  if (write_ != kNone) SetEvent(reinterpret_cast<HANDLE>(write_));
}

void WakePipe::drain() const {
  if (read_ != kNone) ResetEvent(reinterpret_cast<HANDLE>(read_));
}

}  // namespace tideloom::term
