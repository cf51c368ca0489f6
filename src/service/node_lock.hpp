#pragma once
// One node per configuration file, however it is named. Two exclusive flocks: one on
// "<file>.lock" beside the file that the name leads to after symbolic links are resolved (this
// holds across a save that replaces the file by renaming a new one over it), and one on the
// configuration file itself when it exists, so that a hard link (another name of the same device
// and inode, which a save writes in place) is refused too. A lock belongs to its open descriptor,
// so it ends with the process however the process ends, and a crash leaves nothing stale behind.
// The lock file itself stays; it holds nothing.
#include <string>
#include <utility>

#include "support/unique_fd.hpp"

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
  // Whether another process holds the configuration's lock now. Creates nothing.
  static bool heldElsewhere(const std::string& configPath);

  // Moving hands the lock on; the last owner's end releases it.
  NodeLock(NodeLock&& other) noexcept = default;
  NodeLock& operator=(NodeLock&& other) noexcept = default;
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;
  ~NodeLock() = default;

  Outcome outcome() const { return outcome_; }
  // Why the lock is Unavailable: "cannot lock PATH: reason".
  const std::string& problem() const { return problem_; }

 private:
  NodeLock(Outcome outcome, support::UniqueFd lockFd, support::UniqueFd fileFd, std::string problem)
      : outcome_(outcome), lockFd_(std::move(lockFd)), fileFd_(std::move(fileFd)), problem_(std::move(problem)) {}

  Outcome outcome_;
  support::UniqueFd lockFd_;  // "<file>.lock", or none
  support::UniqueFd fileFd_;  // the configuration file, or none when it did not exist
  std::string problem_;
};

}  // namespace tideloom::service
