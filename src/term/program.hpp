#pragma once
// A model–update–view runtime for a full-screen terminal program.
//
// A Model offers:
//   using Msg = std::variant<..., term::KeyMsg, ...>;   // must hold KeyMsg; may hold WindowSizeMsg
//   term::Cmd<Msg> init();
//   term::Cmd<Msg> update(const Msg&);
//   std::string view() const;
// The runtime owns the loop, the clock and the terminal; the program owns only its model.
//
// - One UI loop, on the thread that calls run(), waits in poll() for input, a wake-up or the
//   earliest timer deadline, and feeds keys, due timers and posted messages to `update` one at
//   a time; after each round it draws `view` (frame.hpp: absolute placement, changed rows only).
// - Tasks of commands run on a small fixed pool of workers (worker_pool.hpp); a task's message
//   comes back through the mailbox. Timers (tick) are deadlines of the loop, not threads.
// - The window size reaches the model as a WindowSizeMsg before the first view and after every
//   SIGWINCH (a Windows console reports it in its input instead), which also redraws the whole
//   screen at once.
// - `post` may be called from any thread: it returns once the loop has taken the message, or at
//   once when the program has ended.
// - Ways out, each restoring the terminal: a quit command (the view after that update is then
//   printed on the normal screen, where it stays: a farewell); SIGINT or SIGTERM (the loop ends
//   without a message to the model and prints nothing); the terminal hanging up; an exception
//   from the model (run returns it as an error). A crash or hang-up signal or std::terminate
//   restores it from the emergency restore (emergency_restore.hpp) and then ends the process as
//   the signal would.
// - Job control: ctrl+z (the runtime's own key: the model never sees it) or SIGTSTP leaves the
//   terminal as a quit does and stops the process; when it is continued (SIGCONT, `fg`) the
//   runtime takes the terminal again and redraws in full.
// - Signals reach the runtime through the signal hub (support/signals.hpp) as flags of the
//   mailbox; no handler of its own touches the loop.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "support/error.hpp"
#include "support/signal_numbers.hpp"
#include "support/signals.hpp"
#include "term/command.hpp"
#include "term/mailbox.hpp"
#include "term/screen.hpp"
#include "term/timer_queue.hpp"
#include "term/tty.hpp"
#include "term/worker_pool.hpp"

namespace tideloom::term {

inline constexpr std::string_view kNeedsTerminal = "needs a terminal (standard input and output must be a TTY)";
inline constexpr std::string_view kNeedsCursorAddressing =
    "needs a terminal that can place the cursor (TERM is unset, dumb or unknown)";

struct ProgramOptions {
  int inFd = 0;
  int outFd = 1;
  // Workers for the tasks of commands; a task that waits long holds one.
  std::size_t workers = 4;
  // The terminal's TERM; unset: read from the environment when run() starts.
  std::optional<std::string> termName;
  // The loop's clock (timers and the key decoder's waits) and the window size, injected by
  // tests; unset: the steady clock and the size of the terminal on outFd.
  std::function<Clock::time_point()> now;
  std::function<std::optional<WindowSize>()> windowSize;
};

// Posts into a program from any thread; a copy stays safe to use after the program is gone
// (a post then returns at once).
template <class Msg>
class ProgramHandle {
 public:
  ProgramHandle() = default;
  explicit ProgramHandle(std::shared_ptr<detail::Mailbox<Msg>> mailbox) : mailbox_(std::move(mailbox)) {}
  void post(Msg msg) const {
    if (mailbox_) mailbox_->put(std::move(msg), true);
  }
  explicit operator bool() const { return mailbox_ != nullptr; }

 private:
  std::shared_ptr<detail::Mailbox<Msg>> mailbox_;
};

template <class Model>
class Program {
 public:
  using Msg = typename Model::Msg;
  static_assert(std::is_constructible_v<Msg, KeyMsg>, "the model's messages must take keys");

  explicit Program(Model& model, ProgramOptions options = {})
      : model_(model), options_(std::move(options)), mailbox_(std::make_shared<detail::Mailbox<Msg>>()) {}
  ~Program() { mailbox_->close(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs the loop until a quit command, a signal, a hang-up of the terminal or an error;
  // restores the terminal before it returns. Runs once.
  support::Status run();

  void post(Msg msg) { mailbox_->put(std::move(msg), true); }
  ProgramHandle<Msg> handle() const { return ProgramHandle<Msg>(mailbox_); }

 private:
  enum class End { Quit, Signal, HangUp };

  End loop(Screen& screen);
  bool apply(const Msg& msg);  // true: quit
  bool start(Cmd<Msg> cmd);    // queues tasks and timers; true: quit
  void takeSize();             // reads the size and tells the model
  void suspend(Screen& screen);
  std::optional<std::chrono::milliseconds> untilNextTimer() const;
  Clock::time_point now() const { return options_.now ? options_.now() : Clock::now(); }

  static unsigned flagFor(int sig) {
    switch (sig) {
      case SIGWINCH:
        return detail::kResize;
      case SIGTSTP:
        return detail::kStop;
      case SIGCONT:
        return detail::kContinue;
      default:
        return detail::kInterrupt;
    }
  }

  Model& model_;
  ProgramOptions options_;
  std::shared_ptr<detail::Mailbox<Msg>> mailbox_;
  std::unique_ptr<WorkerPool> pool_;
  TimerQueue<Msg> timers_;
  WindowSize size_;
  support::signals::Subscription signals_;
  bool ran_ = false;
};

template <class Model>
support::Status Program<Model>::run() {
  if (ran_) return support::fail(support::ErrorKind::LocalIo, "the terminal program has already run");
  ran_ = true;
  const auto refuse = [this](std::string_view why) {
    mailbox_->close();
    return support::Status(support::fail(support::ErrorKind::LocalIo, std::string(why)));
  };
  if (!isTerminal(options_.inFd) || !isTerminal(options_.outFd)) return refuse(kNeedsTerminal);
  const char* envTerm = std::getenv("TERM");
  const std::string termName = options_.termName.value_or(envTerm != nullptr ? envTerm : "");
  if (!canAddressCursor(termName)) return refuse(kNeedsCursorAddressing);
  if (!mailbox_->ready()) return refuse("cannot start the terminal program: no wake-up pipe");

  // Before any worker starts, so that the signals reach the hub rather than a worker.
  signals_ = support::signals::subscribe({SIGINT, SIGTERM, SIGWINCH, SIGTSTP, SIGCONT},
                                         [mailbox = mailbox_](int sig) { mailbox->setFlags(flagFor(sig)); });
  Screen screen(options_.inFd, options_.outFd, [this] { return now(); });
  if (auto opened = screen.open(); !opened) {
    signals_ = {};
    mailbox_->close();
    return opened;
  }
  mailbox_->setLoopThread(std::this_thread::get_id());
  pool_ = std::make_unique<WorkerPool>(options_.workers);

  support::Status result;
  End end = End::Signal;
  try {
    end = loop(screen);
  } catch (const std::exception& e) {
    result = support::fail(support::ErrorKind::LocalIo, std::string("the terminal program failed: ") + e.what());
  } catch (...) {
    result = support::fail(support::ErrorKind::LocalIo, "the terminal program failed");
  }
  mailbox_->close();
  pool_->close();
  screen.leave();
  signals_ = {};
  if (result.has_value() && end == End::Quit) {
    try {
      screen.print(model_.view());
    } catch (const std::exception& e) {
      result = support::fail(support::ErrorKind::LocalIo, std::string("the terminal program failed: ") + e.what());
    }
  }
  return result;
}

template <class Model>
typename Program<Model>::End Program<Model>::loop(Screen& screen) {
  if (start(model_.init())) return End::Quit;
  takeSize();
  screen.draw(model_.view(), size_);
  for (;;) {
    const Screen::Events events = screen.wait(mailbox_->wake(), untilNextTimer());
    const unsigned flags = mailbox_->takeFlags() | (events.resized ? detail::kResize : 0U);
    if ((flags & detail::kInterrupt) != 0) return End::Signal;
    if ((flags & detail::kStop) != 0) suspend(screen);
    if ((flags & detail::kContinue) != 0) screen.reenter();
    if ((flags & (detail::kResize | detail::kContinue)) != 0) {
      screen.invalidate();
      takeSize();
    }
    const auto ended = [this] { return mailbox_->interrupted(); };
    for (const std::string& key : events.keys) {
      if (key == "ctrl+z") {
        suspend(screen);
        continue;
      }
      if (apply(Msg(KeyMsg{key}))) return End::Quit;
      if (ended()) return End::Signal;
    }
    for (const Msg& msg : timers_.takeDue(now())) {
      if (apply(msg)) return End::Quit;
      if (ended()) return End::Signal;
    }
    while (std::optional<Msg> msg = mailbox_->take()) {
      if (apply(*msg)) return End::Quit;
      if (ended()) return End::Signal;
    }
    if (events.inputClosed) return End::HangUp;
    screen.draw(model_.view(), size_);
  }
}

template <class Model>
bool Program<Model>::apply(const Msg& msg) {
  return start(model_.update(msg));
}

template <class Model>
bool Program<Model>::start(Cmd<Msg> cmd) {
  for (Task<Msg>& task : cmd.tasks) {
    pool_->submit([mailbox = mailbox_, task = std::move(task)] {
      if (std::optional<Msg> msg = task()) mailbox->put(std::move(*msg), false);
    });
  }
  for (Timer<Msg>& timer : cmd.timers) timers_.add(now(), std::move(timer));
  return cmd.quit;
}

template <class Model>
void Program<Model>::takeSize() {
  std::optional<WindowSize> size = options_.windowSize ? options_.windowSize() : windowSizeOf(options_.outFd);
  size_ = size.value_or(WindowSize{80, 24});
  if constexpr (std::is_constructible_v<Msg, WindowSizeMsg>) {
    start(model_.update(Msg(WindowSizeMsg{size_.columns, size_.rows})));
  }
}

template <class Model>
void Program<Model>::suspend(Screen& screen) {
  screen.leave();
  support::signals::stopProcess();
  screen.reenter();
  takeSize();  // the window may have changed while we were stopped
}

template <class Model>
std::optional<std::chrono::milliseconds> Program<Model>::untilNextTimer() const {
  const std::optional<Clock::time_point> next = timers_.next();
  if (!next) return std::nullopt;
  if (*next == Clock::time_point::max()) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace tideloom::term
