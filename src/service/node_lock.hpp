#pragma once
// One node per configuration: an exclusive flock on "<configuration file>.lock", beside the file.
// The lock belongs to the open descriptor, so it ends with the process however the process ends,
// and a crash leaves nothing stale behind. The lock file itself stays; it holds nothing.
#include <string>
#include <utility>

namespace tideloom::service {

class NodeLock {
 public:
  enum class Outcome {
    Held,         // this process is the configuration's node
    Busy,         // another process holds the lock
    Unavailable,  // no lock could be had (e.g. a read-only directory): the node runs without one
  };

  // Creates the configuration's directory (0700) and the lock file (0600) when missing.
  static NodeLock take(const std::string& configPath);

  NodeLock(NodeLock&& other) noexcept;
  NodeLock& operator=(NodeLock&& other) noexcept;
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;
  ~NodeLock();  // releases the lock

  Outcome outcome() const { return outcome_; }
  // Why the lock is Unavailable: "cannot lock PATH: reason".
  const std::string& problem() const { return problem_; }

 private:
  NodeLock(Outcome outcome, int fd, std::string problem) : outcome_(outcome), fd_(fd), problem_(std::move(problem)) {}

  Outcome outcome_;
  int fd_;
  std::string problem_;
};

}  // namespace tideloom::service
