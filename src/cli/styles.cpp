#include "cli/styles.hpp"

#include <unistd.h>

#include "style/palette.hpp"

namespace tideloom::cli {

Styles makeStyles(style::ColorProfile profile) {
  namespace palette = style::palette;
  const style::Style plain(profile);
  return Styles{
      .title = plain.bold().foreground(palette::kAccent),
      .dim = plain.foreground(palette::kMuted),
      .value = plain.bold().foreground(palette::kBright),
      .ok = plain.bold().foreground(palette::kAccent),
      .bad = plain.bold().foreground(palette::kDanger),
      .box = plain.roundedBorder(palette::kAccent).padding(0, 1),
      .bar = plain.foreground(palette::kAccent),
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

}  // namespace tideloom::cli
