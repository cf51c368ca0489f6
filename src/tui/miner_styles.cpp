#include "tui/miner_styles.hpp"

#include "style/palette.hpp"

namespace tideloom::tui {

Styles makeStyles(style::ColorProfile profile) {
  namespace palette = style::palette;
  const style::Style base(profile);
  Styles s;
  s.title = base.bold().foreground(palette::kAccent);
  s.dim = base.foreground(palette::kMuted);
  s.value = base.bold().foreground(palette::kBright);
  s.ok = base.bold().foreground(palette::kAccent);
  s.bad = base.bold().foreground(palette::kDanger);
  s.warn = base.bold().foreground(palette::kWarning);
  s.event = base.foreground(palette::kMuted);
  s.box = base.roundedBorder(palette::kAccent).padding(0, 1).width(kBoxWidth);
  s.bar = base.foreground(palette::kAccent);
  return s;
}

}  // namespace tideloom::tui
