// init and update: how each message changes the dashboard and which commands follow it. The
// update only changes the model and returns commands; every effect runs in a command.
#include <cstdint>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "agent/failure_text.hpp"
#include "support/local_time.hpp"
#include "support/numbers.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

namespace {

using namespace std::chrono_literals;

std::string clockText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  // A time that cannot be converted takes a default LocalTime's fields, so the event still gets a
  // stamp.
  const std::tm local = support::localTime(t).value_or(support::LocalTime{}).fields;
  char buf[16];
  const size_t n = std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return std::string(buf, n);
}

// A fire-and-forget request: its result is dropped, the next profile shows its effect.
term::Cmd<Msg> request(const std::function<void()>& send) {
  if (!send) return term::none<Msg>();
  // The lambda owns a copy of the function, because it runs on a worker after the update has
  // returned.
  return term::task<Msg>([send]() -> std::optional<Msg> {
    send();
    return std::nullopt;
  });
}

term::Cmd<Msg> onKey(Model& m, const term::KeyMsg& key) {
  if (key.name == "p" || key.name == "r") {
    const bool pause = key.name == "p";
    push(m, pause ? "share paused" : "share resumed");
    m.activity = pause ? "paused" : "resumed";
    return term::batch<Msg>({request(pause ? m.services->pause : m.services->resume), requestProfile(m)});
  }
  if (key.name == "q" || key.name == "ctrl+c") {
    m.quitting = true;
    return term::quit<Msg>();
  }
  return term::none<Msg>();
}

// A failed fetch leaves the last good profile on screen beside the error; a successful one clears
// the error.
term::Cmd<Msg> onProfile(Model& m, const ProfileMsg& p) {
  if (p.err.has_value()) {
    m.err = agent::failureText(*p.err);
  } else {
    m.profile = p.p;
    m.err.clear();
  }
  // Must come before requestProfile below, which would otherwise see a fetch in flight, note
  // another one and start nothing.
  m.fetching = false;
  if (!m.refetchWanted) return term::none<Msg>();
  m.refetchWanted = false;
  return requestProfile(m);
}

// minerStarted keeps a second BootMsg from starting a second agent loop in the same run.
term::Cmd<Msg> onBoot(Model& m) {
  if (m.minerStarted || !m.services->runAgent) return term::none<Msg>();
  m.minerStarted = true;
  // Captures copies of the function and the handle, not the model, which belongs to the UI loop
  // while this task runs on a worker.
  return term::task<Msg>([run = m.services->runAgent, prog = m.prog]() -> std::optional<Msg> {
    run(prog);
    return std::nullopt;
  });
}

term::Cmd<Msg> onJobDone(Model& m, const JobDoneMsg& done) {
  m.sessionCredits += done.credits;
  m.sessionJobs += 1;
  // Saturating: a hostile server's counts must not overflow the total.
  m.sessionBytes = support::addSaturating(m.sessionBytes, done.verified);
  m.activity = fmt::format("job done · +{:.6f} credits", done.credits);
  // The panel's overall credits and job count come from the profile, so a finished job asks for a
  // fresh one.
  return requestProfile(m);
}

}  // namespace

// Requests made during a fetch merge into one: three calls while one is in flight set the same
// flag, and onProfile then starts a single follow-up.
term::Cmd<Msg> requestProfile(Model& m) {
  if (!m.services->fetchProfile) return term::none<Msg>();
  if (m.fetching) {
    m.refetchWanted = true;
    return term::none<Msg>();
  }
  m.fetching = true;
  return term::task<Msg>([fetch = m.services->fetchProfile]() -> std::optional<Msg> {
    auto me = fetch();
    // Failure also yields a ProfileMsg, since its arrival is what resets fetching; without it no
    // later fetch would start.
    if (!me.has_value()) return Msg{ProfileMsg{nullptr, me.error()}};
    return Msg{ProfileMsg{std::make_shared<const client::Profile>(std::move(*me)), std::nullopt}};
  });
}

term::Cmd<Msg> tick() {
  return term::tick<Msg>(1s, [](term::Clock::time_point at) { return Msg{TickMsg{at}}; });
}

void push(Model& m, const std::string& text, std::chrono::system_clock::time_point at) {
  m.events.insert(m.events.begin(), clockText(at) + "  " + text);
  // With twelve events held, the insert makes thirteen and this drops the last, which is the
  // oldest.
  if (m.events.size() > kMaxEvents) m.events.resize(kMaxEvents);
}

void push(Model& m, const std::string& text) { push(m, text, m.wallClock()); }

term::Cmd<Msg> Model::init() {
  return term::batch<Msg>({
      requestProfile(*this),
      tick(),
      term::task<Msg>([]() -> std::optional<Msg> { return Msg{BootMsg{}}; }),
  });
}

term::Cmd<Msg> Model::update(const Msg& msg) {
  if (const auto* p = std::get_if<ProfileMsg>(&msg)) return onProfile(*this, *p);
  if (std::holds_alternative<BootMsg>(msg)) return onBoot(*this);
  if (const auto* key = std::get_if<term::KeyMsg>(&msg)) return onKey(*this, *key);
  if (const auto* ev = std::get_if<EventMsg>(&msg)) {
    push(*this, ev->text, ev->at);
    activity = ev->text;
    return term::none<Msg>();
  }
  if (const auto* t = std::get_if<TickMsg>(&msg)) {
    now = t->at;
    // The timer fires once, so each tick arms the next; without that the uptime and the regular
    // profile refresh would stand still.
    return term::batch<Msg>({tick(), requestProfile(*this)});
  }
  if (const auto* done = std::get_if<JobDoneMsg>(&msg)) return onJobDone(*this, *done);
  if (const auto* size = std::get_if<term::WindowSizeMsg>(&msg)) rows = size->rows;
  return term::none<Msg>();
}

}  // namespace tideloom::tui
