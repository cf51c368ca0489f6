#pragma once
// Commands: the effects an update asks for. A command is a set of tasks, each a function that
// yields at most one message and runs on one of the program's workers; a set of timers, each
// a deadline of the UI loop (no thread) that yields one message; and an optional quit. An empty
// command does nothing; batch drops empty ones.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tideloom::term {

// The clock of timers and of every deadline of the loop.
using Clock = std::chrono::steady_clock;

// A key press by textual name: "p", "P", "ctrl+c", "alt+p", "up", "enter", "tab", "backspace",
// "esc", " ", "f1", ...
struct KeyMsg {
  std::string name;
};

// The terminal's size in columns and rows: sent at start and after every resize.
struct WindowSizeMsg {
  int columns = 0;
  int rows = 0;
};

template <class Msg>
using Task = std::function<std::optional<Msg>()>;

template <class Msg>
struct Timer {
  std::chrono::nanoseconds after{0};
  std::function<Msg(Clock::time_point)> make;  // gets the time it fired at
};

template <class Msg>
struct Cmd {
  std::vector<Task<Msg>> tasks;
  std::vector<Timer<Msg>> timers;
  bool quit = false;
  bool empty() const { return tasks.empty() && timers.empty() && !quit; }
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
    for (auto& t : c.timers) out.timers.push_back(std::move(t));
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

// A one-shot timer: `after` from now, the loop yields make(the time it fired).
template <class Msg>
Cmd<Msg> tick(std::chrono::nanoseconds after, std::function<Msg(Clock::time_point)> make) {
  Cmd<Msg> c;
  if (make) c.timers.push_back({after, std::move(make)});
  return c;
}

}  // namespace tideloom::term
