#pragma once
// Writes blocks to a file on a thread of its own, so that holding a long list's --json items in a
// temporary file overlaps with reading the reply instead of adding to it.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tideloom::cli {

class SpoolWriter {
 public:
  // `file` stays the caller's; it is written only by this writer until finish() has returned.
  explicit SpoolWriter(std::FILE* file);
  ~SpoolWriter();  // finishes
  SpoolWriter(const SpoolWriter&) = delete;
  SpoolWriter& operator=(const SpoolWriter&) = delete;

  // Takes the block's bytes to be written after those taken before, and leaves in `block` an
  // empty buffer to fill next (one written before, its room kept). Waits while a few blocks are
  // still to be written, so that memory stays bounded when the file is slow.
  void write(std::string& block);
  // Waits until every block taken is written. Returns errno of the first write that failed, or 0.
  int finish();

 private:
  void run();

  std::FILE* file_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> written_;  // emptied buffers for write() to hand back
  bool closing_ = false;
  int error_ = 0;       // set by the writer's thread only
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace tideloom::cli
