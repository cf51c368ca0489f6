#pragma once
// A small model–update–view runtime.
//
// A Model offers:
//   using Msg = std::variant<..., term::KeyMsg, ...>;   // must hold KeyMsg
//   term::Cmd<Msg> init();
//   term::Cmd<Msg> update(const Msg&);
//   std::string view() const;
// A command is a set of tasks, each run on a thread of its own and yielding at most one message,
// plus an optional quit. Keys, posted messages and task results reach `update` one at a time on
// the thread that called run(); the view is drawn before the first message and after every
// update, rewriting only the lines that changed. `post` may be called from any thread: it returns
// once the loop has taken the message, or at once when the program has ended. SIGINT and SIGTERM
// end the loop like a quit, without a message to the model. The terminal is restored on every
// way out.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/live_tasks.hpp"
#include "support/signals.hpp"
#include "term/mailbox.hpp"
#include "term/screen.hpp"

namespace tideloom::term {

// A key press by textual name: "p", "P", "ctrl+c", "alt+p", "up", "enter", "tab", "backspace",
// "esc", " ", "f1", ...
struct KeyMsg {
  std::string name;
};

template <class Msg>
using Task = std::function<std::optional<Msg>()>;

template <class Msg>
struct Cmd {
  std::vector<Task<Msg>> tasks;
  bool quit = false;
  bool empty() const { return tasks.empty() && !quit; }
};

template <class Msg>
Cmd<Msg> none() {
  return {};
}

template <class Msg>
Cmd<Msg> task(Task<Msg> t) {
  Cmd<Msg> c;
  if (t) c.tasks.push_back(std::move(t));
  return c;
}

template <class Msg>
Cmd<Msg> batch(std::vector<Cmd<Msg>> cmds) {
  Cmd<Msg> out;
  for (auto& c : cmds) {
    for (auto& t : c.tasks) out.tasks.push_back(std::move(t));
    out.quit = out.quit || c.quit;
  }
  return out;
}

template <class Msg>
Cmd<Msg> quit() {
  Cmd<Msg> c;
  c.quit = true;
  return c;
}

// A one-shot timer: after `after`, yields make(now).
template <class Msg>
Cmd<Msg> tick(std::chrono::nanoseconds after,
              std::function<Msg(std::chrono::system_clock::time_point)> make) {
  if (!make) return {};
  return task<Msg>([after, make = std::move(make)]() -> std::optional<Msg> {
    if (after.count() > 0) std::this_thread::sleep_for(after);
    return make(std::chrono::system_clock::now());
  });
}

struct ProgramOptions {
  bool altScreen = true;
  int inFd = 0;
  int outFd = 1;
};

// Posts into a program from any thread; a copy stays safe to use after the program is gone
// (a post then returns at once).
template <class Msg>
class ProgramHandle {
 public:
  ProgramHandle() = default;
  explicit ProgramHandle(std::shared_ptr<detail::Mailbox<Msg>> mailbox)
      : mailbox_(std::move(mailbox)) {}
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

  explicit Program(Model& model, ProgramOptions options = {})
      : model_(model), options_(options), mailbox_(std::make_shared<detail::Mailbox<Msg>>()) {}
  ~Program() { mailbox_->close(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs the loop until a quit command, a signal, a hang-up of the terminal or an error;
  // restores the terminal before it returns. Runs once.
  support::Status run();

  void post(Msg msg) { mailbox_->put(std::move(msg), true); }
  ProgramHandle<Msg> handle() const { return ProgramHandle<Msg>(mailbox_); }

 private:
  void loop(Screen& screen);
  bool apply(Screen& screen, const Msg& msg);  // true: quit
  bool start(Cmd<Msg> cmd);                    // runs the tasks; true: quit

  Model& model_;
  ProgramOptions options_;
  std::shared_ptr<detail::Mailbox<Msg>> mailbox_;
  support::signals::Subscription signals_;
  bool ran_ = false;
};

template <class Model>
support::Status Program<Model>::run() {
  if (ran_) return support::fail("the terminal program has already run");
  ran_ = true;
  if (!isTerminal(options_.inFd) || !isTerminal(options_.outFd)) {
    mailbox_->close();
    return support::fail(std::string(kNeedsTerminal));
  }
  if (!mailbox_->ready()) {
    mailbox_->close();
    return support::fail("cannot start the terminal program: no wake-up pipe");
  }
  // Before any task thread starts, so that the signals reach the hub rather than a task.
  signals_ = support::signals::subscribe([mailbox = mailbox_](int) { mailbox->interrupt(); });
  Screen screen(options_.inFd, options_.outFd, options_.altScreen);
  if (auto opened = screen.open(); !opened) {
    mailbox_->close();
    return opened;
  }
  mailbox_->setLoopThread(std::this_thread::get_id());
  support::Status result;
  try {
    loop(screen);
  } catch (const std::exception& e) {
    result = support::fail(std::string("the terminal program failed: ") + e.what());
  } catch (...) {
    result = support::fail("the terminal program failed");
  }
  mailbox_->close();
  screen.close();
  return result;
}

template <class Model>
void Program<Model>::loop(Screen& screen) {
  const auto interrupted = [&] {
    if (!mailbox_->interrupted()) return false;
    screen.draw(model_.view());  // the last screen, as after a quit
    return true;
  };
  Cmd<Msg> first = model_.init();
  screen.draw(model_.view());
  if (start(std::move(first))) return;
  for (;;) {
    const Screen::Events events = screen.wait(mailbox_->wakeFd());
    if (interrupted()) return;
    for (const std::string& key : events.keys) {
      if (apply(screen, Msg(KeyMsg{key})) || interrupted()) return;
    }
    while (std::optional<Msg> msg = mailbox_->take()) {
      if (apply(screen, *msg) || interrupted()) return;
    }
    if (events.inputClosed) return;
  }
}

template <class Model>
bool Program<Model>::apply(Screen& screen, const Msg& msg) {
  const bool quitting = start(model_.update(msg));
  screen.draw(model_.view());
  return quitting;
}

template <class Model>
bool Program<Model>::start(Cmd<Msg> cmd) {
  for (Task<Msg>& t : cmd.tasks) {
    try {
      support::startThread([mailbox = mailbox_, t = std::move(t)]() {
        std::optional<Msg> msg;
        try {
          msg = t();
        } catch (...) {  // a failing task yields nothing
          return;
        }
        if (msg) mailbox->put(std::move(*msg), false);
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the command is lost, the program goes on.
    }
  }
  return cmd.quit;
}

}  // namespace tideloom::term
