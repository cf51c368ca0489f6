/*
 * Opens a terminal pair of 80 by 24 and lets a background thread collect what arrives at the
 * master in one growing string. Tests search that string by polling, from the start or from an
 * offset they noted earlier. The string is shared with the reader thread, so it is touched only
 * under the mutex.
 */
#pragma once
// A pseudo-terminal for tests: the program gets the slave side, the test types into and reads
// the master.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tideloom::term::testing {

using namespace std::chrono_literals;

// Polls `done` until it holds or a generous limit passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look, in case the condition came true during the final sleep.
  return done();
}

class Pty {
 public:
  Pty() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    // On failure the descriptors stay -1 and no thread starts, so ok() is false and the destructor
    // has nothing to undo.
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &cooked_);
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 20 ms limit lets the thread notice stop_ soon even when nothing is written.
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  ~Pty() {
    stop_ = true;
    // The reader must be finished before the master is closed, as it still polls and reads that
    // descriptor.
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0; }
  int slave() const { return slave_; }
  const termios& cooked() const { return cooked_; }
  void type(std::string_view bytes) const {
    [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
  }
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  std::string outputSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    // The check covers an offset past the end, for which substr would throw.
    return from < output_.size() ? output_.substr(from) : std::string();
  }
  bool shows(const std::string& text, std::size_t from = 0) const {
    return eventually([&] { return outputSince(from).find(text) != std::string::npos; });
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios cooked_{};
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
};

}  // namespace tideloom::term::testing
