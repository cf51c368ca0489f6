#pragma once
// The dashboard's state, its messages and the update that applies them. Only the UI loop touches
// a model after the program starts; other threads read nothing but opt, cli, startedAt and prog,
// which are written before the loop starts.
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

struct eventMsg {
  std::string text;  // one agent event line
};
struct bootMsg {};
struct jobDoneMsg {
  double credits = 0;
  int64_t verified = 0;
};
struct profileMsg {
  std::shared_ptr<const client::Profile> p;  // empty on error
  std::optional<support::Error> err;          // empty on success
};
struct tickMsg {
  std::chrono::system_clock::time_point at;
};

using Msg = std::variant<eventMsg, bootMsg, jobDoneMsg, profileMsg, tickMsg, term::KeyMsg>;

using ClientHandle = std::shared_ptr<const client::Client>;
// Posts into the running program; a copy stays safe once the program has ended.
using ProgramHandle = term::ProgramHandle<Msg>;

// Starts the background task (the resume request, then the agent loop) on a thread of its own.
using BackgroundStarter = std::function<void(Options, ClientHandle, ProgramHandle)>;
void startBackgroundThread(Options opt, ClientHandle cli, ProgramHandle prog);

inline constexpr size_t kMaxEvents = 12;
inline constexpr const char* kBootActivity = "booting miner…";

struct model {
  using Msg = tui::Msg;

  Options opt;
  ClientHandle cli;
  std::shared_ptr<const client::Profile> profile;
  std::vector<std::string> events;  // newest first, at most kMaxEvents
  std::string activity = kBootActivity;
  double sessionCredits = 0;
  int64_t sessionJobs = 0;
  int64_t sessionBytes = 0;
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
  std::string err;
  bool quitting = false;
  ProgramHandle prog;
  bool minerStarted = false;

  // Built once per run and shared by every View; tests choose the colour profile.
  std::shared_ptr<const Styles> styles = std::make_shared<const Styles>(makeStyles({}));
  // Tests put a probe here instead of the real background task.
  BackgroundStarter startBackground = startBackgroundThread;

  term::Cmd<Msg> init();
  term::Cmd<Msg> update(const Msg& msg);
  std::string view() const;
};

// The model Launch runs: the interval defaulted (zero or less: 30 s), the client built from the
// URL without its trailing "/", the options otherwise as given, the run starting now.
model newModel(Options opt, term::ColorProfile profile);

term::Cmd<Msg> Init(model& m);
term::Cmd<Msg> Update(model& m, const Msg& msg);

// A command that asks the server for the profile and yields a profileMsg.
term::Cmd<Msg> fetchProfile(ClientHandle cli);
// A one-shot one-second timer that yields a tickMsg.
term::Cmd<Msg> tick();
// Adds "HH:MM:SS  text" (local time of `at`) in front of the events and keeps the newest twelve.
void push(model& m, const std::string& text,
          std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace tideloom::tui
