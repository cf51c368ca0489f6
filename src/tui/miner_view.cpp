#include "tui/miner_view.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "style/progress_bar.hpp"
#include "style/shown_text.hpp"
#include "support/duration.hpp"
#include "support/secrets.hpp"
#include "support/text.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

namespace {

constexpr int kBarWidth = 28;
// The lines of the screen besides the box, the error and the events: the header and the blank
// under it, the blank under the box, the activity, a blank, "Recent", a blank and the key help.
constexpr std::size_t kFixedLines = 8;

// Text from the server, the config file or the environment never reaches the terminal as it came,
// nor a secret that a server quoted, nor more of it than a field shows.
std::string safe(std::string_view text) { return support::secrets::maskedSafe(text); }
// A field of the profile: as safe, and no wider than a field shows.
std::string field(std::string_view text) { return style::shownText(text); }

std::string panel(const Model& m, const Styles& s) {
  const client::Profile* p = m.profile.get();
  const std::string name = field(p ? p->name : m.opt.nodeName);
  const std::string_view online = p ? std::string_view(p->onlineState) : "—";
  const std::string_view enabled = p ? std::string_view(p->enabledState) : "—";
  const int64_t level = p ? p->level : 1;
  const std::string levelTitle = p ? field(p->levelTitle) : "Spark";
  const double progress = p ? p->progress : 0;
  const double credits = p ? p->credits : 0;
  const int64_t verified = p ? p->verifiedBytes : 0;
  const int64_t jobs = p ? p->jobsCompleted : 0;

  const std::string uptime = support::formatUptime(m.now - m.startedAt);
  return fmt::format(
      "{}  {}\n{}  {}   {}  {}\n{}  Lv.{} {}\n{}  {} {:.0f}%\n\n{}  {}\n{}  {}\n{}  {}\n\n{}  {:.6f}   ({} jobs · "
      "{})\n{}  {}",
      s.dim.render("Node"), s.value.render(name),  //
      s.dim.render("Live"), (online == "ONLINE" ? s.ok : s.bad).render(field(online)), s.dim.render("Share"),
      (enabled == "ENABLED" ? s.ok : s.warn).render(field(enabled)), s.dim.render("Rank"), level,
      s.value.render(levelTitle),  //
      s.dim.render("XP  "), style::progressBar(s.bar, kBarWidth, progress), progress * 100, s.dim.render("Credits "),
      s.ok.render(fmt::format("{:.6f} ZLC", credits)), s.dim.render("Verified"), support::humanBytesUpToGib(verified),
      s.dim.render("Jobs    "), jobs,  //
      s.dim.render("Session "), m.sessionCredits, m.sessionJobs, support::humanBytesUpToGib(m.sessionBytes),
      s.dim.render("Uptime  "), uptime);
}

// The lines of the error text (a response body keeps its lines), at most `room` of them.
std::vector<std::string> errorLines(const std::string& err, std::size_t room) {
  const std::string text = "Error     " + support::secrets::maskedSafe(err, true);
  const std::vector<std::string_view> all = support::splitLines(text, support::FinalNewline::StartsLine);
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(room, all.size()))};
}

std::size_t lineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

std::string renderView(const Model& m) {
  const Styles& s = *m.styles;
  if (m.quitting) return s.dim.render("bye — tideloom stopped") + "\n";

  const std::string box = s.box.render(panel(m, s));
  // What the window leaves for the error and the events, newest events first.
  const std::size_t unlimited = static_cast<std::size_t>(-1);
  std::size_t room = unlimited;
  if (m.rows > 0) {
    const std::size_t fixed = kFixedLines + lineCount(box);
    room = static_cast<std::size_t>(m.rows) > fixed ? static_cast<std::size_t>(m.rows) - fixed : 0;
  }
  const std::vector<std::string> err = m.err.empty() ? std::vector<std::string>() : errorLines(m.err, room);
  if (room != unlimited) room -= err.size();
  const std::size_t events = std::min(m.events.size(), room);

  std::string out;
  out.reserve(4096);
  out += s.title.render("⚡ TIDELOOM MINER");
  out += "  ";
  out += s.dim.render(safe(support::secrets::withoutUserInfo(m.opt.serverUrl)));
  out += "\n\n";
  out += box;
  out += "\n\n";
  out += s.dim.render("Activity  ");
  out += s.value.render(safe(m.activity));
  out += "\n";
  for (const std::string& line : err) {  // each line painted on its own: none carries another's style
    out += s.bad.render(line);
    out += "\n";
  }
  out += "\n";
  out += s.dim.render("Recent");
  out += "\n";
  if (m.events.empty() && room > 0) {
    out += s.event.render("  waiting for first heartbeat…");
    out += "\n";
  }
  for (std::size_t i = 0; i < events; ++i) {
    out += s.event.render("  " + safe(m.events[i]));
    out += "\n";
  }
  out += "\n";
  out += s.dim.render("[q] quit   [p] pause   [r] resume");
  out += "\n";
  return out;
}

std::string Model::view() const { return renderView(*this); }

}  // namespace tideloom::tui
