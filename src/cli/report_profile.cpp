/*
 * Renders one profile in two forms, a framed block of several lines and a single status line, each
 * returned as a string that ends in a line break. Texts from the profile go through shownText()
 * before they are styled. The block takes two passes: the lines are collected first, then padded
 * to the widest of them, because that width is known only once all are built.
 */
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "cli/reports.hpp"
#include "style/progress_bar.hpp"
#include "style/shown_text.hpp"
#include "style/style.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

namespace {

// The match is exact, so an empty or unknown state gets the bad style too. Callers pass the state
// as received, not the text prepared for display.
const style::Style& stateStyle(const Styles& s, std::string_view state, std::string_view good) {
  return state == good ? s.ok : s.bad;
}

}  // namespace

std::string profileBox(const client::Profile& p, const Styles& s) {
  using style::shownText;
  using support::humanBytesUpToGib;
  const std::string online = shownText(p.onlineState);
  const std::string enabled = shownText(p.enabledState);
  std::vector<std::string> lines = {
      s.title.render("TIDELOOM PROFILE"),
      "",
      fmt::format("{}  {}", s.dim.render("Node"), s.value.render(shownText(p.name))),
      fmt::format("{}  {}", s.dim.render("ID  "), s.dim.render(shownText(p.nodeId))),
      fmt::format("{}  {}   {}  {}", s.dim.render("Live"), stateStyle(s, p.onlineState, "ONLINE").render(online),
                  s.dim.render("Share"), stateStyle(s, p.enabledState, "ENABLED").render(enabled)),
      "",
      fmt::format("{}  Lv.{} {}", s.dim.render("Rank"), p.level, s.value.render(shownText(p.levelTitle))),
      // The bar clamps the fraction; the percentage shows it as it is.
      fmt::format("{}  {} {:.0f}%", style::progressBar(s.bar, 28, p.progress), s.dim.render("XP"), 100 * p.progress),
      fmt::format("{}  {:.1f} → {:.1f}", s.dim.render("    "), p.xp, p.xpNext),
      "",
      fmt::format("{}  {}", s.dim.render("Credits "), s.ok.render(fmt::format("{:.6f}", p.credits))),
      fmt::format("{}  {}", s.dim.render("Verified"), humanBytesUpToGib(p.verifiedBytes)),
      fmt::format("{}  {} completed · {} failed · {} total", s.dim.render("Jobs    "), p.jobsCompleted, p.jobsFailed,
                  p.jobsTotal),
  };

  int widest = 0;
  // Measured in display columns, since escapes take bytes but no columns and "→" takes three
  // bytes. As no line is wider than the result, the subtraction below cannot go negative: with a
  // widest line of 40, one of 16 columns gets 24 blanks.
  for (const auto& line : lines) widest = std::max(widest, style::displayWidth(line));
  std::string block;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines only, so that the box does not end in an empty row.
    if (i > 0) block += "\n";
    block += lines[i] + std::string(static_cast<size_t>(widest - style::displayWidth(lines[i])), ' ');
  }
  return s.box.render(block) + "\n";
}

std::string statusLine(const client::Profile& p, const Styles& s) {
  using style::shownText;
  // The jobs figure counts completed jobs only; the box also gives the failed ones and the total.
  return fmt::format("{} {} · {} · credits {} · jobs {} · {}\n", s.ok.render("●"), s.value.render(shownText(p.name)),
                     shownText(p.onlineState) + "/" + shownText(p.enabledState),
                     s.ok.render(fmt::format("{:.6f}", p.credits)), p.jobsCompleted,
                     support::humanBytesUpToGib(p.verifiedBytes));
}

}  // namespace tideloom::cli
