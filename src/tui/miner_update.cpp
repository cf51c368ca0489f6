// Init and Update: how each message changes the dashboard and which commands follow it.
#include <cstdint>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "support/live_tasks.hpp"
#include "tui/miner_format.hpp"
#include "tui/miner_model.hpp"
#include "tui/miner_view.hpp"

namespace tideloom::tui {

namespace {

using namespace std::chrono_literals;

// Fire and forget: nobody waits for a pause or resume request, and a thread that cannot be
// started loses the request as a failed request would.
void detached(std::function<void()> fn) {
  try {
    support::startThread(std::move(fn)).detach();
  } catch (const std::system_error&) {
  }
}

std::string clockText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  const size_t n = std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return std::string(buf, n);
}

term::Cmd<Msg> onKey(model& m, const term::KeyMsg& key) {
  if (key.name == "p" || key.name == "r") {
    const bool pause = key.name == "p";
    ClientHandle cli = m.cli;
    if (cli) {
      detached([cli, pause] {
        if (pause) {
          (void)cli->Pause();
        } else {
          (void)cli->Resume();
        }
      });
    }
    push(m, pause ? "share paused" : "share resumed");
    m.activity = pause ? "paused" : "resumed";
    return fetchProfile(m.cli);
  }
  if (key.name == "q" || key.name == "ctrl+c") {
    m.quitting = true;
    return term::quit<Msg>();
  }
  return term::none<Msg>();
}

}  // namespace

term::Cmd<Msg> fetchProfile(ClientHandle cli) {
  if (!cli) return term::none<Msg>();
  return term::task<Msg>([cli]() -> std::optional<Msg> {
    auto me = cli->Me();
    if (!me.has_value()) return Msg{profileMsg{nullptr, me.error()}};
    return Msg{profileMsg{std::make_shared<const client::Profile>(std::move(*me)), std::nullopt}};
  });
}

term::Cmd<Msg> tick() {
  return term::tick<Msg>(1s, [](std::chrono::system_clock::time_point at) {
    return Msg{tickMsg{at}};
  });
}

void push(model& m, const std::string& text, std::chrono::system_clock::time_point at) {
  m.events.insert(m.events.begin(), clockText(at) + "  " + text);
  if (m.events.size() > kMaxEvents) m.events.resize(kMaxEvents);
}

term::Cmd<Msg> Init(model& m) {
  return term::batch<Msg>({
      fetchProfile(m.cli),
      tick(),
      term::task<Msg>([]() -> std::optional<Msg> { return Msg{bootMsg{}}; }),
  });
}

term::Cmd<Msg> Update(model& m, const Msg& msg) {
  if (const auto* p = std::get_if<profileMsg>(&msg)) {
    if (p->err.has_value()) {
      m.err = p->err->message;
    } else {
      m.profile = p->p;
      m.err.clear();
    }
    return term::none<Msg>();
  }
  if (std::holds_alternative<bootMsg>(msg)) {
    if (!m.minerStarted) {
      m.minerStarted = true;
      if (m.startBackground) m.startBackground(m.opt, m.cli, m.prog);
    }
    return term::none<Msg>();
  }
  if (const auto* key = std::get_if<term::KeyMsg>(&msg)) return onKey(m, *key);
  if (const auto* ev = std::get_if<eventMsg>(&msg)) {
    push(m, ev->text);
    m.activity = ev->text;
    return term::none<Msg>();
  }
  if (std::holds_alternative<tickMsg>(msg)) {
    return term::batch<Msg>({tick(), fetchProfile(m.cli)});
  }
  if (const auto* done = std::get_if<jobDoneMsg>(&msg)) {
    m.sessionCredits += done->credits;
    m.sessionJobs += 1;
    // Saturating: a hostile server's counts must not overflow the total.
    int64_t sum = 0;
    m.sessionBytes = __builtin_add_overflow(m.sessionBytes, done->verified, &sum)
                         ? (done->verified > 0 ? INT64_MAX : INT64_MIN)
                         : sum;
    m.activity = cformat("job done · +%.6f credits", done->credits);
    return fetchProfile(m.cli);
  }
  return term::none<Msg>();
}

term::Cmd<Msg> model::init() { return Init(*this); }
term::Cmd<Msg> model::update(const Msg& msg) { return Update(*this, msg); }
std::string model::view() const { return View(*this, std::chrono::steady_clock::now()); }

}  // namespace tideloom::tui
