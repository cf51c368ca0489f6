/*
 * Passes blocks from the thread that fills them to a writer thread over a bounded queue, and hands
 * emptied buffers back for reuse. One mutex guards both lists and the closing flag, and one
 * condition variable announces every change to them. All blocks must be handed over before
 * finish(), which drains the queue and joins the thread.
 */
#include "cli/spool_writer.hpp"

#include <cerrno>
#include <utility>

namespace tideloom::cli {

namespace {

// Blocks handed over and not yet written: enough to keep the writer busy while the reader fills
// the next one.
constexpr std::size_t kWaitingBlocks = 4;

}  // namespace

SpoolWriter::SpoolWriter(std::FILE* file) : file_(file), thread_([this] { run(); }) {}

SpoolWriter::~SpoolWriter() { finish(); }

void SpoolWriter::write(std::string& block) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return waiting_.size() < kWaitingBlocks; });
  waiting_.push_back(std::move(block));
  block = std::string();
  if (!written_.empty()) {
    block = std::move(written_.back());
    written_.pop_back();
  }
  changed_.notify_all();
}

int SpoolWriter::finish() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  // The join makes error_ readable without the lock; the test lets the destructor call finish()
  // again after the caller did.
  if (thread_.joinable()) thread_.join();
  return error_;
}

void SpoolWriter::run() {
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
      // Closing alone does not end the loop: blocks still queued are written first.
      if (waiting_.empty()) return;
      block = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // After a failure the blocks are still taken but dropped, so that write() does not wait
    // forever on a full queue.
    if (error_ == 0 && std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
      error_ = errno != 0 ? errno : EIO;
    }
    block.clear();
    {
      std::lock_guard lock(mu_);
      written_.push_back(std::move(block));
    }
    changed_.notify_all();
  }
}

}  // namespace tideloom::cli
