#pragma once
// A self-pipe that lets any thread wake a loop that waits in poll().
namespace tideloom::term {

class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool ok() const { return read_ >= 0; }
  int fd() const { return read_; }  // becomes readable after notify()
  void notify() const;              // never blocks; a full pipe is already a wake-up

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace tideloom::term
