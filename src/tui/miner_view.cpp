#include "tui/miner_view.hpp"

#include <cinttypes>
#include <cmath>
#include <string_view>

#include "support/duration.hpp"
#include "support/text.hpp"
#include "tui/miner_format.hpp"
#include "tui/miner_model.hpp"

namespace tideloom::tui {

namespace {

constexpr int kBarWidth = 28;

// Server text never reaches the terminal as it came.
std::string safe(std::string_view text) { return support::terminalSafe(text); }

std::string bar(const Styles& s, int width, double fraction) {
  if (!(fraction >= 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  const int filled = static_cast<int>(std::floor(fraction * width));
  std::string cells;
  for (int i = 0; i < width; ++i) cells += i < filled ? "█" : "░";
  return term::Style(s.profile).foreground(kAccent).render(cells);
}

std::string panel(const model& m, const Styles& s, std::chrono::steady_clock::time_point now) {
  const client::Profile* p = m.profile.get();
  const std::string name = p ? safe(p->Name) : m.opt.NodeName;
  const std::string online = p ? p->OnlineState : "—";
  const std::string enabled = p ? p->EnabledState : "—";
  const int64_t level = p ? p->Level : 1;
  const std::string levelTitle = p ? safe(p->LevelTitle) : "Spark";
  const double progress = p ? p->Progress : 0;
  const double credits = p ? p->Credits : 0;
  const int64_t verified = p ? p->VerifiedBytes : 0;
  const int64_t jobs = p ? p->JobsCompleted : 0;

  const std::string uptime = support::formatUptime(now - m.startedAt);
  return cformat(
      "%s  %s\n%s  %s   %s  %s\n%s  Lv.%" PRId64 " %s\n%s  %s %.0f%%\n\n%s  %s\n%s  %s\n%s  %" PRId64
      "\n\n%s  %.6f   (%" PRId64 " jobs · %s)\n%s  %s",
      s.dim.render("Node").c_str(), s.value.render(name).c_str(),  //
      s.dim.render("Live").c_str(),
      (online == "ONLINE" ? s.ok : s.bad).render(safe(online)).c_str(),  //
      s.dim.render("Share").c_str(),
      (enabled == "ENABLED" ? s.ok : s.warn).render(safe(enabled)).c_str(),  //
      s.dim.render("Rank").c_str(), level, s.value.render(levelTitle).c_str(),
      s.dim.render("XP  ").c_str(), bar(s, kBarWidth, progress).c_str(), progress * 100,
      s.dim.render("Credits ").c_str(), s.ok.render(cformat("%.6f ZLC", credits)).c_str(),
      s.dim.render("Verified").c_str(), support::humanBytes(verified).c_str(),
      s.dim.render("Jobs    ").c_str(), jobs,  //
      s.dim.render("Session ").c_str(), m.sessionCredits, m.sessionJobs,
      support::humanBytes(m.sessionBytes).c_str(),  //
      s.dim.render("Uptime  ").c_str(), uptime.c_str());
}

// An error body keeps its lines; each is painted on its own so no line carries another's style.
std::string errorLines(const Styles& s, const std::string& err) {
  const std::string text = "Error     " + support::terminalSafe(err, /*keepNewlines=*/true);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    out += s.bad.render(std::string_view(text).substr(start, nl - start));
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace

std::string View(const model& m, std::chrono::steady_clock::time_point now) {
  const Styles& s = *m.styles;
  if (m.quitting) return s.dim.render("bye — tideloom stopped") + "\n";

  std::string out;
  out.reserve(4096);
  out += s.title.render("⚡ TIDELOOM MINER");
  out += "  ";
  out += s.dim.render(m.opt.ServerURL);
  out += "\n\n";
  out += s.box.render(panel(m, s, now));
  out += "\n\n";
  out += s.dim.render("Activity  ");
  out += s.value.render(safe(m.activity));
  out += "\n";
  if (!m.err.empty()) {
    out += errorLines(s, m.err);
    out += "\n";
  }
  out += "\n";
  out += s.dim.render("Recent");
  out += "\n";
  if (m.events.empty()) {
    out += s.event.render("  waiting for first heartbeat…");
    out += "\n";
  }
  for (const std::string& line : m.events) {
    out += s.event.render("  " + safe(line));
    out += "\n";
  }
  out += "\n";
  out += s.dim.render("[q] quit   [p] pause   [r] resume");
  out += "\n";
  return out;
}

}  // namespace tideloom::tui
