/*
 * Runs a Program against a pseudo-terminal with a model that logs what it is given, then checks
 * the log, the terminal's settings and the bytes written. Keys, posts, size changes and finished
 * tasks become messages for update() on the loop's thread; view() shows the newest entry, so a
 * test can wait for it on the terminal before its next step. The log is shared between threads, so
 * it is read under the model's mutex. The Pty, the model and the gates are built before the
 * Program that uses them, and a test ends the loop before its Running goes out of scope.
 */
#include "term/program.hpp"

#include <gtest/gtest.h>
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

#include "pty.hpp"

namespace tideloom::term {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Pty;

// Carries both posts and task results; the text also picks the branch in update(), where
// Note{"stop"} becomes the entry "note stop".
struct Note {
  std::string text;
};

// Records every message; a hook may hold an update to pin the loop in place.
struct TestModel {
  using Msg = std::variant<KeyMsg, WindowSizeMsg, Note>;

  // The task's message comes back through update() as "note from init task", which many tests wait
  // for as the sign that the loop is up and drawing.
  Cmd<Msg> init() {
    record("init");
    return task<Msg>([] { return std::optional<Msg>(Note{"from init task"}); });
  }

  Cmd<Msg> update(const Msg& msg) {
    std::string entry;
    if (const auto* key = std::get_if<KeyMsg>(&msg)) entry = "key " + key->name;
    if (const auto* size = std::get_if<WindowSizeMsg>(&msg)) {
      entry = "size " + std::to_string(size->columns) + "x" + std::to_string(size->rows);
    }
    if (const auto* note = std::get_if<Note>(&msg)) entry = "note " + note->text;
    // The hook runs before the entry is logged and without the mutex, so while it blocks, saw()
    // and count() still work and do not show the held entry.
    if (hook) hook(entry);
    record(entry);
    if (entry == "key q" || entry == "note quit" || entry == "note stop") {
      quitting = true;
      return quit<Msg>();
    }
    if (entry == "note throw") throw std::runtime_error("boom");
    if (entry == "note tick") {
      // The tick sits in a batch beside an empty command, so the test also needs the batch to get
      // past a command that does nothing.
      return batch<Msg>({none<Msg>(), tick<Msg>(1s, [](Clock::time_point) { return Msg(Note{"ticked"}); })});
    }
    if (entry == "note many") {
      std::vector<Cmd<Msg>> tasks;
      for (int i = 0; i < 40; ++i) {
        // `i` is captured by value because the task runs later, when the loop variable has moved
        // on or is gone.
        tasks.push_back(task<Msg>([i] { return std::optional<Msg>(Note{"done " + std::to_string(i)}); }));
      }
      return batch<Msg>(std::move(tasks));
    }
    if (entry == "note hold" && holdTask) {
      // The wait happens inside the task, not in update(), so it ties up a worker while the loop
      // goes on taking messages. The task keeps `this`, so the model must outlive it.
      return task<Msg>([this]() -> std::optional<Msg> {
        holdTask();
        return Note{"held task done"};
      });
    }
    return none<Msg>();
  }

  std::string view() const {
    std::lock_guard lock(mutex);
    if (quitting) return "bye from the model\n";
    // log.back() needs a non-empty log, which init() provides with its own entry. That entry
    // counts too: after init, the size and the init task's note, this reads "updates 3" and "last:
    // note from init task".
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

  // Both hooks are read without the mutex, so a test sets them before it starts the loop.
  std::function<void(const std::string&)> hook;
  std::function<void()> holdTask;
  bool quitting = false;
  mutable std::mutex mutex;
  std::vector<std::string> log;
};

// A latch the test opens to let a held update or task go on.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets a wait that begins after open() return at once and sends a spurious
    // wake-up back to waiting. The gate does not shut again.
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

// The options carry bare descriptors that the Pty closes in its destructor, so the Pty has to
// outlive the program built from them.
ProgramOptions onPty(const Pty& pty) {
  ProgramOptions options;
  options.inFd = pty.slave();
  options.outFd = pty.slave();
  options.termName = "xterm-256color";
  return options;
}

// Runs `program` on a thread of its own.
class Running {
 public:
  explicit Running(Program<TestModel>& program)
      : result_(std::async(std::launch::async, [&program] { return program.run(); })) {}
  bool ended(std::chrono::seconds limit = 10s) { return result_.wait_for(limit) == std::future_status::ready; }
  // get() empties the future, so call this once, and call ended() before it, not after.
  support::Status status() { return result_.get(); }

 private:
  // A future from std::async waits in its destructor until run() has returned, so the program
  // reference stays valid as long as the Program was declared before this object.
  std::future<support::Status> result_;
};

// Runs `f` on another thread and tells whether it returned within the limit.
bool returnsWithin(std::function<void()> f, std::chrono::seconds limit = 10s) {
  auto done = std::async(std::launch::async, std::move(f));
  // The limit decides only the answer: the destructor of `done` still waits for `f`, so `f` must
  // return in the end even when this gives false.
  return done.wait_for(limit) == std::future_status::ready;
}

// Call this once the loop has ended. It compares the terminal's flags with those saved before the
// program touched them, then reads the order of the last escape sequences from the output.
void expectRestored(const Pty& pty) {
  termios now{};
  ASSERT_EQ(tcgetattr(pty.slave(), &now), 0);
  EXPECT_EQ(now.c_lflag, pty.cooked().c_lflag) << "echo and line editing back on";
  EXPECT_EQ(now.c_iflag, pty.cooked().c_iflag);
  EXPECT_EQ(now.c_oflag, pty.cooked().c_oflag);
  std::string out;
  // The reader thread may lag behind the program, so this waits for the final sequence. The npos
  // check matters because npos is the largest value and a missing sequence would otherwise count
  // as the later one.
  EXPECT_TRUE(eventually([&] {
    out = pty.output();
    return out.rfind("\x1b[?25h") != std::string::npos && out.rfind("\x1b[?25h") > out.rfind("\x1b[?1049l");
  })) << "the cursor shows again, after the normal screen is back";
  // Without this check a missing leave sequence would give npos and pass the next comparison.
  EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?2026l")) << "left after the last frame";
  EXPECT_GT(out.rfind("\x1b[?7h"), out.rfind("\x1b[?7l")) << "autowrap back on";
}

TEST(ProgramTest, RefusesWithoutATerminalThatCanPlaceTheCursor) {
  // A pipe has descriptors that read and write but is no terminal, so run() has to refuse before
  // it calls the model.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TestModel model;
  ProgramOptions options;
  options.inFd = fds[0];
  options.outFd = fds[1];
  Program<TestModel> program(model, options);
  const support::Status status = program.run();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, kNeedsTerminal);
  EXPECT_EQ(model.count(), 0u) << "init is not called";
  // A post normally waits for the loop to take it; here no loop will come, so it has to return by
  // itself.
  EXPECT_TRUE(returnsWithin([&] { program.post(Note{"late"}); }));
  close(fds[0]);
  close(fds[1]);

  for (const char* term : {"dumb", "", "unknown"}) {
    SCOPED_TRACE(term);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TestModel dumb;
    // This time the descriptors are a real terminal and only its name is unfit, which leads to the
    // other error message.
    ProgramOptions on = onPty(pty);
    on.termName = term;
    Program<TestModel> refused(dumb, on);
    const support::Status st = refused.run();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, kNeedsCursorAddressing);
    EXPECT_EQ(dumb.count(), 0u);
    // Whatever run() wrote reaches the reader before this mark, which the test writes after it.
    ASSERT_EQ(write(pty.slave(), "mark", 4), 4);
    ASSERT_TRUE(pty.shows("mark"));
    EXPECT_EQ(pty.output(), "mark") << "not one escape sequence reaches such a terminal";
  }
}

TEST(ThreadedProgramTest, InitSizeKeysTasksAndPostsReachTheModel) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, onPty(pty));
  Running running(program);

  ASSERT_TRUE(pty.shows("last: note from init task"));
  EXPECT_TRUE(pty.output().find("\x1b[?1049h") != std::string::npos);
  termios raw{};
  tcgetattr(pty.slave(), &raw);
  // With ISIG off, the \x03 typed below arrives as the key ctrl+c instead of raising SIGINT.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode while running";

  // Three keys in one write: the letter a, the up arrow's sequence ESC [ A, and ctrl+c.
  pty.type("a\x1b[A\x03");
  EXPECT_TRUE(eventually([&] { return model.saw("key ctrl+c"); }));
  pty.type("\x1b");  // a lone ESC becomes a key only after a short wait
  // Waiting here keeps the lone ESC apart from the bytes typed next, which could otherwise be read
  // together with it.
  EXPECT_TRUE(eventually([&] { return model.saw("key esc"); }));
  pty.type("\x1bp\x1b[200~q\x1b[201~");  // the pasted q does not quit
  EXPECT_TRUE(eventually([&] { return model.saw("key alt+p"); }));

  program.post(Note{"posted"});
  program.handle().post(Note{"nudge"});
  ASSERT_TRUE(pty.shows("last: note nudge"));

  pty.type("q");
  ASSERT_TRUE(running.ended());
  EXPECT_TRUE(running.status().has_value());
  {
    std::lock_guard lock(model.mutex);
    // The whole log is compared, so an extra, missing or reordered message fails the test. The
    // size is the 80 by 24 that Pty sets, and the paste leaves no entry.
    const std::vector<std::string> want = {
        "init",    "size 80x24", "note from init task", "key a",      "key up", "key ctrl+c",
        "key esc", "key alt+p",  "note posted",         "note nudge", "key q"};
    EXPECT_EQ(model.log, want);
  }
  expectRestored(pty);

  // After the end a post returns at once and reaches nobody.
  EXPECT_TRUE(returnsWithin([&] { program.post(Note{"late"}); }));
  EXPECT_FALSE(model.saw("note late"));
}

// The view after the quit is printed on the normal screen, where it stays; the alternate
// screen it would otherwise be drawn on is gone the moment the program leaves.
TEST(ThreadedProgramTest, QuitPrintsTheLastViewAfterLeaving) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, onPty(pty));
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));
  pty.type("q");
  ASSERT_TRUE(running.ended());
  ASSERT_TRUE(pty.shows("bye from the model"));
  const std::string out = pty.output();
  // The first copy lies beyond the last leave sequence, so no copy can come before it; the next
  // check adds that there is just one.
  EXPECT_GT(out.find("bye from the model"), out.rfind("\x1b[?1049l"));
  EXPECT_EQ(out.find("bye from the model"), out.rfind("bye from the model")) << "never on the alternate screen";
}

TEST(ThreadedProgramTest, PostReturnsOnceTheLoopHasTakenTheMessage) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Gate gate;
  std::atomic<bool> firstDone{false};
  // Holds the loop inside the update for "first". firstDone turns true on the loop's thread before
  // that update returns, so a message taken afterwards finds it set.
  model.hook = [&](const std::string& entry) {
    if (entry != "note first") return;
    gate.wait();
    firstDone = true;
  };
  Program<TestModel> program(model, onPty(pty));
  Running running(program);

  std::atomic<bool> firstReturned{false}, secondPosting{false}, secondReturned{false};
  std::atomic<bool> firstDoneWhenSecondReturned{false};
  std::thread first([&] {
    program.post(Note{"first"});
    firstReturned = true;
  });
  // The loop took "first" and now sits in its update: that post is done, the next one waits.
  ASSERT_TRUE(eventually([&] { return firstReturned.load(); }));
  std::thread second([&] {
    secondPosting = true;
    program.post(Note{"second"});
    // Sampled right after the post returns and stored before secondReturned, so the test reads the
    // final value once it sees that flag.
    firstDoneWhenSecondReturned = firstDone.load();
    secondReturned = true;
  });
  // The gate opens once the second post has begun: a post that did not wait for the loop would
  // be back before the first update ends.
  ASSERT_TRUE(eventually([&] { return secondPosting.load(); }));
  gate.open();
  EXPECT_TRUE(eventually([&] { return secondReturned.load(); }));
  EXPECT_TRUE(firstDoneWhenSecondReturned) << "returned before the loop could take it";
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
  // The loop is held in the very update that will return quit, which leaves time for another post
  // to queue behind it.
  model.hook = [&](const std::string& entry) {
    if (entry == "note stop") gate.wait();
  };
  Program<TestModel> program(model, onPty(pty));
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));

  std::atomic<bool> stopTaken{false};
  std::thread stopper([&] {
    program.post(Note{"stop"});
    stopTaken = true;
  });
  // The post of "stop" returns once the loop has taken it, so from here on the loop is in or
  // heading into the held update.
  ASSERT_TRUE(eventually([&] { return stopTaken.load(); }));
  std::atomic<bool> waitingPosting{false}, waitingReturned{false};
  std::thread waiting([&] {
    waitingPosting = true;
    program.post(Note{"never taken"});
    waitingReturned = true;
  });
  // Queued while the loop holds "stop", or, on a slow machine, posted after the end: either way
  // the post returns and nobody takes it. The mailbox's own test pins the queued case.
  ASSERT_TRUE(eventually([&] { return waitingPosting.load(); }));
  gate.open();
  ASSERT_TRUE(running.ended());
  EXPECT_TRUE(eventually([&] { return waitingReturned.load(); }));
  stopper.join();
  waiting.join();
  EXPECT_FALSE(model.saw("note never taken"));
  expectRestored(pty);
}

TEST(ThreadedProgramTest, ErrorInUpdateRestoresTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, onPty(pty));
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));
  program.post(Note{"throw"});
  ASSERT_TRUE(running.ended());
  const support::Status status = running.status();
  ASSERT_FALSE(status.has_value());
  // Looks for the exception's text within the message, which may hold more than that.
  EXPECT_NE(status.error().message.find("boom"), std::string::npos);
  expectRestored(pty);
}

TEST(ThreadedProgramTest, SignalEndsTheLoopWithoutAnUpdate) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Program<TestModel> program(model, onPty(pty));
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));
  const std::size_t before = model.count();
  // The signal goes to the test process itself, and SIGTERM would end it by default, so the
  // program must be running first; the wait above sees to that.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(running.ended());
  EXPECT_TRUE(running.status().has_value());
  EXPECT_EQ(model.count(), before) << "the signal is not a message";
  expectRestored(pty);
  EXPECT_EQ(pty.output().find("bye from the model"), std::string::npos) << "a signal prints nothing";
}

// Timers are deadlines of the loop on its injected clock: the test moves time, nobody sleeps.
TEST(ThreadedProgramTest, TickFiresWhenTheClockReachesItsDeadline) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  // The loop reads the clock on its own thread while the test moves it, so both sides take this
  // lock.
  std::mutex clockMutex;
  Clock::time_point fakeNow = Clock::now();
  ProgramOptions options = onPty(pty);
  options.now = [&] {
    std::lock_guard lock(clockMutex);
    return fakeNow;
  };
  const auto advance = [&](Clock::duration by) {
    std::lock_guard lock(clockMutex);
    fakeNow += by;
  };
  Program<TestModel> program(model, options);
  Running running(program);
  program.post(Note{"tick"});
  program.post(Note{"nudge 0"});  // taken only once the tick's update has set its deadline
  // The deadline is one second after the tick's update: 999 ms leaves it 1 ms short, and the 1 ms
  // added below reaches it exactly.
  advance(999ms);
  program.post(Note{"nudge 1"});  // wakes the loop, which looks at its timers
  EXPECT_FALSE(model.saw("note ticked"));
  advance(1ms);
  program.post(Note{"nudge 2"});
  EXPECT_TRUE(eventually([&] { return model.saw("note ticked"); }));
  {
    // The log is searched directly because saw() takes this same mutex, which cannot be locked
    // twice by one thread.
    std::lock_guard lock(model.mutex);
    const auto at = [&](const char* e) { return std::find(model.log.begin(), model.log.end(), e); };
    EXPECT_LT(at("note nudge 1"), at("note ticked"));
  }
  pty.type("q");
  ASSERT_TRUE(running.ended());
}

TEST(ThreadedProgramTest, ResizeAndContinueRedrawTheWholeScreen) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  std::atomic<int> columns{80};
  ProgramOptions options = onPty(pty);
  // The size comes from this function, so the test changes it without resizing the
  // pseudo-terminal. It is called while the test may store a new value, hence the atomic.
  options.windowSize = [&] { return std::optional<WindowSize>(WindowSize{columns.load(), 24}); };
  Program<TestModel> program(model, options);
  Running running(program);
  ASSERT_TRUE(pty.shows("last: note from init task"));

  // Only output past this mark counts, since the first frames already hold the same sequences.
  std::size_t mark = pty.output().size();
  // Set before the signal, so the loop finds 100 columns when it asks for the size.
  columns = 100;
  ASSERT_EQ(kill(getpid(), SIGWINCH), 0);
  EXPECT_TRUE(eventually([&] { return model.saw("size 100x24"); }));
  EXPECT_TRUE(pty.shows("\x1b[H\x1b[2J", mark)) << "a resize redraws everything at once";
  EXPECT_TRUE(pty.shows("last: size 100x24", mark));

  mark = pty.output().size();
  // The process was never stopped; the signal alone has to make the program set up the screen
  // again and redraw it.
  ASSERT_EQ(kill(getpid(), SIGCONT), 0);
  EXPECT_TRUE(pty.shows("\x1b[?1049h", mark)) << "back on the alternate screen";
  EXPECT_TRUE(pty.shows("\x1b[H\x1b[2J", mark));
  EXPECT_TRUE(pty.shows("updates ", mark));
  termios raw{};
  tcgetattr(pty.slave(), &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);

  pty.type("q");
  ASSERT_TRUE(running.ended());
  expectRestored(pty);
}

// Every task of every command runs, on no more workers than the pool has, even while one of
// them waits for a long time.
TEST(ThreadedProgramTest, CommandsAreNeverDropped) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  TestModel model;
  Gate gate;
  model.holdTask = [&] { gate.wait(); };
  ProgramOptions options = onPty(pty);
  // One worker is taken by the held task, so the 40 tasks of "many" have to go through the other
  // one.
  options.workers = 2;
  Program<TestModel> program(model, options);
  Running running(program);
  program.post(Note{"hold"});
  program.post(Note{"many"});
  EXPECT_TRUE(eventually([&] {
    for (int i = 0; i < 40; ++i) {
      if (!model.saw("note done " + std::to_string(i))) return false;
    }
    return true;
  })) << "the free worker ran them all";
  // The gate is still shut, so the 40 results arrived while the held task was waiting.
  EXPECT_FALSE(model.saw("note held task done"));
  gate.open();
  EXPECT_TRUE(eventually([&] { return model.saw("note held task done"); }));
  pty.type("q");
  ASSERT_TRUE(running.ended());
}

}  // namespace
}  // namespace tideloom::term
