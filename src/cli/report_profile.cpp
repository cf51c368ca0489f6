#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "cli/reports.hpp"
#include "support/text.hpp"
#include "style/style.hpp"

namespace tideloom::cli {

namespace {

const style::Style& stateStyle(const Styles& s, std::string_view state, std::string_view good) {
  return state == good ? s.ok : s.bad;
}

}  // namespace

std::string profileBox(const client::Profile& p, const Styles& s) {
  using support::humanBytesUpToGib;
  using support::terminalSafe;
  const std::string online = terminalSafe(p.OnlineState);
  const std::string enabled = terminalSafe(p.EnabledState);
  std::vector<std::string> lines = {
      s.title.render("TIDELOOM PROFILE"),
      "",
      fmt::format("{}  {}", s.dim.render("Node"), s.value.render(terminalSafe(p.Name))),
      fmt::format("{}  {}", s.dim.render("ID  "), s.dim.render(terminalSafe(p.NodeID))),
      fmt::format("{}  {}   {}  {}", s.dim.render("Live"),
                  stateStyle(s, p.OnlineState, "ONLINE").render(online), s.dim.render("Share"),
                  stateStyle(s, p.EnabledState, "ENABLED").render(enabled)),
      "",
      fmt::format("{}  Lv.{} {}", s.dim.render("Rank"), p.Level,
                  s.value.render(terminalSafe(p.LevelTitle))),
      // The bar clamps the fraction; the percentage shows it as it is.
      fmt::format("{}  {} {:.0f}%", progressBar(s, 28, p.Progress), s.dim.render("XP"),
                  100 * p.Progress),
      fmt::format("{}  {:.1f} → {:.1f}", s.dim.render("    "), p.XP, p.XPNext),
      "",
      fmt::format("{}  {}", s.dim.render("Credits "), s.ok.render(fmt::format("{:.6f}", p.Credits))),
      fmt::format("{}  {}", s.dim.render("Verified"), humanBytesUpToGib(p.VerifiedBytes)),
      fmt::format("{}  {} completed · {} failed · {} total", s.dim.render("Jobs    "),
                  p.JobsCompleted, p.JobsFailed, p.JobsTotal),
  };

  int widest = 0;
  for (const auto& line : lines) widest = std::max(widest, style::displayWidth(line));
  std::string block;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) block += "\n";
    block += lines[i] + std::string(static_cast<size_t>(widest - style::displayWidth(lines[i])), ' ');
  }
  return s.box.render(block) + "\n";
}

std::string statusLine(const client::Profile& p, const Styles& s) {
  using support::terminalSafe;
  return fmt::format("{} {} · {} · credits {} · jobs {} · {}\n", s.ok.render("●"),
                     s.value.render(terminalSafe(p.Name)),
                     terminalSafe(p.OnlineState + "/" + p.EnabledState),
                     s.ok.render(fmt::format("{:.6f}", p.Credits)), p.JobsCompleted,
                     support::humanBytesUpToGib(p.VerifiedBytes));
}

}  // namespace tideloom::cli
