#pragma once
// A small model–update–view runtime (sketch of the public interface; the implementation lives in
// this header and program.cpp).
//
// A Model offers:
//   using Msg = std::variant<..., term::KeyMsg, ...>;   // must hold KeyMsg
//   term::Cmd<Msg> init();
//   term::Cmd<Msg> update(const Msg&);
//   std::string view() const;
// A command is a set of tasks, each run on a task of its own and yielding at most one message,
// plus an optional quit. `post` may be called from any thread: it returns once the loop has taken
// the message, or at once when the program has ended.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace tideloom::term {

// A key press by textual name: "p", "ctrl+c", "alt+p", "up", "enter", "esc", ...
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
              std::function<Msg(std::chrono::system_clock::time_point)> make);

struct ProgramOptions {
  bool altScreen = true;
  int inFd = 0;
  int outFd = 1;
};

template <class Model>
class Program;  // Program(Model&, ProgramOptions); support::Status run(); void post(Msg);

}  // namespace tideloom::term
