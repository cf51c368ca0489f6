#pragma once
// The dashboard's state, its messages and the effects its update asks for. Only the UI loop
// touches a model after the program starts; other threads read nothing but opt, cli, prog and
// services, which are written before the loop starts.
//
// Time comes in, it is never read here: the tick carries the loop's clock, the agent's events
// their wall time, and the lines the update stamps itself take the model's injected wall clock.
// So the update is a function of the model, the message and that clock, and the view of the
// model alone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/client.hpp"
#include "support/error.hpp"
#include "term/program.hpp"
#include "tui/miner.hpp"
#include "tui/miner_styles.hpp"

namespace tideloom::tui {

struct EventMsg {
  std::string text;                          // one agent event line
  std::chrono::system_clock::time_point at;  // when the agent told it
};
struct BootMsg {};
struct JobDoneMsg {
  double credits = 0;
  int64_t verified = 0;
};
struct ProfileMsg {
  std::shared_ptr<const client::Profile> p;  // empty on error
  std::optional<support::Error> err;         // empty on success
};
struct TickMsg {
  term::Clock::time_point at;  // the loop's clock when it fired
};

using Msg = std::variant<EventMsg, BootMsg, JobDoneMsg, ProfileMsg, TickMsg, term::KeyMsg, term::WindowSizeMsg>;

using ClientHandle = std::shared_ptr<const client::Client>;
// Posts into the running program; a copy stays safe once the program has ended.
using ProgramHandle = term::ProgramHandle<Msg>;

// The dashboard's effects. The update never performs them: it returns commands that call them
// on the runtime's workers. launch wires the server and the agent; tests wire recorders.
struct Services {
  std::function<support::Result<client::Profile>()> fetchProfile;
  std::function<void()> pause;   // its result is dropped
  std::function<void()> resume;  // its result is dropped
  // The background task: the resume request, then the agent loop, for the rest of the run.
  std::function<void(ProgramHandle)> runAgent;
};

// The server's profile, the pause and resume requests, and the background task, for `cli`.
std::shared_ptr<const Services> liveServices(ClientHandle cli, const Options& opt);

// The wall clock of the lines the update stamps itself.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr size_t kMaxEvents = 12;
inline constexpr const char* kBootActivity = "booting miner…";

struct Model {
  using Msg = tui::Msg;

  Options opt;
  ClientHandle cli;
  std::shared_ptr<const client::Profile> profile;
  std::vector<std::string> events;  // newest first, at most kMaxEvents
  std::string activity = kBootActivity;
  double sessionCredits = 0;
  int64_t sessionJobs = 0;
  int64_t sessionBytes = 0;
  // The run's start and the latest tick, on the loop's clock: the uptime shown is the span
  // between them.
  term::Clock::time_point startedAt;
  term::Clock::time_point now;
  WallClock wallClock = [] { return std::chrono::system_clock::now(); };
  std::string err;
  bool quitting = false;
  ProgramHandle prog;
  bool minerStarted = false;

  // The window's height (0 until the runtime tells it): the view drops the oldest events
  // first when the screen is too short for all of them.
  int rows = 0;
  // At most one profile fetch is in flight; one asked for meanwhile runs once it ends.
  bool fetching = false;
  bool refetchWanted = false;

  // Built once per run and shared by every view; tests choose the colour profile.
  std::shared_ptr<const Styles> styles = std::make_shared<const Styles>(dashboardStyles({}));
  std::shared_ptr<const Services> services = std::make_shared<const Services>();

  term::Cmd<Msg> init();
  term::Cmd<Msg> update(const Msg& msg);
  std::string view() const;
};

// The model launch runs: the interval defaulted (zero or less: 30 s), the live services of
// `cli`, the options otherwise as given, the run starting at `startedAt` on the loop's clock.
Model newModel(Options opt, client::Client cli, style::ColorProfile profile, term::Clock::time_point startedAt);

// A profile fetch, unless one is in flight: then it is noted and runs when that one ends.
term::Cmd<Msg> requestProfile(Model& m);
// A one-shot one-second timer that yields a TickMsg.
term::Cmd<Msg> tick();
// Adds "HH:MM:SS  text" (local time of `at`) in front of the events and keeps the newest twelve.
void push(Model& m, const std::string& text, std::chrono::system_clock::time_point at);
// The same, stamped now by the model's wall clock.
void push(Model& m, const std::string& text);

}  // namespace tideloom::tui
