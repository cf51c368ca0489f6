#include "term/program.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tideloom::term {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or a generous limit passes.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

// A pseudo-terminal: the program gets the slave side, the test types into and reads the master.
class Pty {
 public:
  Pty() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave_, &cooked_);
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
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
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  int slave() const { return slave_; }
  const termios& cooked() const { return cooked_; }
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  bool shows(const std::string& text) const {
    return eventually([&] { return output().find(text) != std::string::npos; });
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

struct Note {
  std::string text;
};

// Records every message; a hook may hold an update to pin the loop in place.
struct TestModel {
  using Msg = std::variant<KeyMsg, Note>;

  Cmd<Msg> init() {
    record("init");
    return task<Msg>([] { return std::optional<Msg>(Note{"from init task"}); });
  }

  Cmd<Msg> update(const Msg& msg) {
    const std::string entry = std::holds_alternative<KeyMsg>(msg)
                                  ? "key " + std::get<KeyMsg>(msg).name
                                  : "note " + std::get<Note>(msg).text;
    if (hook) hook(entry);
    record(entry);
    if (entry == "key q" || entry == "note quit" || entry == "note stop") return quit<Msg>();
    if (entry == "note throw") throw std::runtime_error("boom");
    if (entry == "note tick") {
      return batch<Msg>({none<Msg>(), tick<Msg>(5ms, [](auto) { return Msg(Note{"ticked"}); })});
    }
    return none<Msg>();
  }

  std::string view() const {
    std::lock_guard lock(mutex);
    return "updates " + std::to_string(log.size()) + "\nlast: " + log.back();
  }

  void record(const std::string& entry) {
    std::lock_guard lock(mutex);
    log.push_back(entry);
  }
  bool saw(const std::string& entry) const {
    std::lock_guard lock(mutex);
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex);
    return log.size();
  }

  std::function<void(const std::string&)> hook;
  mutable std::mutex mutex;
  std::vector<std::string> log;
};

// A latch the test opens to let a held update go on.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Runs `program` on a thread of its own.
class Running {
 public:
  explicit Running(Program<TestModel>& program)
      : result_(std::async(std::launch::async, [&program] { return program.run(); })) {}
  bool ended(std::chrono::seconds limit = 10s) {
    return result_.wait_for(limit) == std::future_status::ready;
  }
  support::Status status() { return result_.get(); }

 private:
  std::future<support::Status> result_;
};

// Runs `f` on another thread and tells whether it returned within the limit.
bool returnsWithin(std::function<void()> f, std::chrono::seconds limit = 10s) {
  auto done = std::async(std::launch::async, std::move(f));
  return done.wait_for(limit) == std::future_status::ready;
}

void expectRestored(const Pty& pty, bool altScreen) {
  termios now{};
  ASSERT_EQ(tcgetattr(pty.slave(), &now), 0);
  EXPECT_EQ(now.c_lflag, pty.cooked().c_lflag) << "echo and line editing back on";
  EXPECT_EQ(now.c_iflag, pty.cooked().c_iflag);
  EXPECT_EQ(now.c_oflag, pty.cooked().c_oflag);
  const std::string show = "\x1b[?25h";
  std::string out;
  EXPECT_TRUE(eventually([&] {
    out = pty.output();
    return out.size() >= show.size() && out.substr(out.size() - show.size()) == show;
  })) << "the cursor shows again, last";
  if (altScreen) {
    EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?2026l")) << "left after the last frame";
  } else {
    EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos);
  }
}

TEST(ProgramTest, NeedsATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TestModel model;
  Program<TestModel> program(model, {true, fds[0], fds[1]});
  const support::Status status = program.run();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message,
            "the dashboard needs a terminal (standard input and output must be a TTY)");
  EXPECT_EQ(model.count(), 0u) << "init is not called";
  EXPECT_TRUE(returnsWithin([&] { program.post(Note{"late"}); }));
  close(fds[0]);
  close(fds[1]);
}

TEST(ThreadedProgramTest, InitKeysTasksAndPostsReachTheModel) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, {true, pty.slave(), pty.slave()});
  Running running(program);

  ASSERT_TRUE(pty.shows("last: note from init task"));
  EXPECT_TRUE(pty.output().find("\x1b[?1049h") != std::string::npos);
  termios raw{};
  tcgetattr(pty.slave(), &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode while running";

  pty.type("a\x1b[A\x03");
  EXPECT_TRUE(eventually([&] { return model.saw("key ctrl+c"); }));
  pty.type("\x1b");  // a lone ESC becomes a key only after a short wait
  EXPECT_TRUE(eventually([&] { return model.saw("key esc"); }));
  pty.type("\x1bp\x1b[200~q\x1b[201~");  // the pasted q does not quit
  EXPECT_TRUE(eventually([&] { return model.saw("key alt+p"); }));

  program.post(Note{"posted"});
  program.handle().post(Note{"tick"});
  EXPECT_TRUE(eventually([&] { return model.saw("note ticked"); }));
  ASSERT_TRUE(pty.shows("last: note ticked"));

  pty.type("q");
  ASSERT_TRUE(running.ended());
  EXPECT_TRUE(running.status().has_value());
  {
    std::lock_guard lock(model.mutex);
    const std::vector<std::string> want = {
        "init",      "note from init task", "key a",     "key up",      "key ctrl+c", "key esc",
        "key alt+p", "note posted",         "note tick", "note ticked", "key q"};
    EXPECT_EQ(model.log, want);
  }
  expectRestored(pty, true);

  // After the end a post returns at once and reaches nobody.
  EXPECT_TRUE(returnsWithin([&] { program.post(Note{"late"}); }));
  EXPECT_FALSE(model.saw("note late"));
}

TEST(ThreadedProgramTest, PostReturnsOnceTheLoopHasTakenTheMessage) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Gate gate;
  model.hook = [&](const std::string& entry) {
    if (entry == "note first") gate.wait();
  };
  Program<TestModel> program(model, {true, pty.slave(), pty.slave()});
  Running running(program);

  std::atomic<bool> firstReturned{false}, secondReturned{false};
  std::thread first([&] {
    program.post(Note{"first"});
    firstReturned = true;
  });
  // The loop took "first" and now sits in its update: that post is done, the next one waits.
  ASSERT_TRUE(eventually([&] { return firstReturned.load(); }));
  std::thread second([&] {
    program.post(Note{"second"});
    secondReturned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(secondReturned) << "returned before the loop could take it";
  gate.open();
  EXPECT_TRUE(eventually([&] { return secondReturned.load(); }));
  EXPECT_TRUE(eventually([&] { return model.saw("note second"); }));
  first.join();
  second.join();

  pty.type("q");
  ASSERT_TRUE(running.ended());
}

TEST(ThreadedProgramTest, PostWaitingWhenTheProgramEndsReturns) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Gate gate;
  model.hook = [&](const std::string& entry) {
    if (entry == "note stop") gate.wait();
  };
  Program<TestModel> program(model, {true, pty.slave(), pty.slave()});
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));

  std::atomic<bool> stopTaken{false};
  std::thread stopper([&] {
    program.post(Note{"stop"});
    stopTaken = true;
  });
  ASSERT_TRUE(eventually([&] { return stopTaken.load(); }));
  std::atomic<bool> waitingReturned{false};
  std::thread waiting([&] {
    program.post(Note{"never taken"});
    waitingReturned = true;
  });
  std::this_thread::sleep_for(50ms);  // let it queue while the loop holds "stop"
  gate.open();
  ASSERT_TRUE(running.ended());
  EXPECT_TRUE(eventually([&] { return waitingReturned.load(); }));
  stopper.join();
  waiting.join();
  EXPECT_FALSE(model.saw("note never taken"));
  expectRestored(pty, true);
}

TEST(ThreadedProgramTest, ErrorInUpdateRestoresTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, {true, pty.slave(), pty.slave()});
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));
  program.post(Note{"throw"});
  ASSERT_TRUE(running.ended());
  const support::Status status = running.status();
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().message.find("boom"), std::string::npos);
  expectRestored(pty, true);
}

TEST(ThreadedProgramTest, SignalEndsTheLoopWithoutAnUpdate) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, {false, pty.slave(), pty.slave()});  // inline this time
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));
  const std::size_t before = model.count();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(running.ended());
  EXPECT_TRUE(running.status().has_value());
  EXPECT_EQ(model.count(), before) << "the signal is not a message";
  expectRestored(pty, false);
}

}  // namespace
}  // namespace tideloom::term
