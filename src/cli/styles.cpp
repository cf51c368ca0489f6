#include "cli/styles.hpp"

#include <cmath>
#include <unistd.h>

namespace tideloom::cli {

namespace {

constexpr const char* kAccent = "#3d9a6a";
constexpr const char* kMuted = "#8b9bb0";
constexpr const char* kBright = "#e8eef5";
constexpr const char* kDanger = "#c45c5c";

}  // namespace

Styles makeStyles(style::ColorProfile profile) {
  const style::Style plain(profile);
  return Styles{
      .title = plain.bold().foreground(kAccent),
      .dim = plain.foreground(kMuted),
      .value = plain.bold().foreground(kBright),
      .ok = plain.bold().foreground(kAccent),
      .bad = plain.bold().foreground(kDanger),
      .box = plain.roundedBorder(kAccent).padding(0, 1),
      .bar = plain.foreground(kAccent),
  };
}

const Styles& outStyles() {
  static const Styles kStyles = makeStyles(style::detectProfile(STDOUT_FILENO));
  return kStyles;
}

const Styles& errStyles() {
  static const Styles kStyles = makeStyles(style::detectProfile(STDERR_FILENO));
  return kStyles;
}

std::string progressBar(const Styles& styles, int width, double fraction) {
  if (!(fraction > 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  const int filled = static_cast<int>(std::floor(fraction * width));
  std::string cells;
  for (int i = 0; i < width; ++i) cells += i < filled ? "█" : "░";
  return styles.bar.render(cells);
}

}  // namespace tideloom::cli
