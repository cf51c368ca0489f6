#include "tui/miner_styles.hpp"

namespace tideloom::tui {

Styles makeStyles(style::ColorProfile profile) {
  const style::Style base(profile);
  Styles s;
  s.profile = profile;
  s.title = base.bold().foreground(kAccent);
  s.dim = base.foreground(kMuted);
  s.value = base.bold().foreground(kBright);
  s.ok = base.bold().foreground(kAccent);
  s.bad = base.bold().foreground(kDanger);
  s.warn = base.bold().foreground(kWarning);
  s.event = base.foreground(kMuted);
  s.box = base.roundedBorder(kAccent).padding(0, 1).width(kBoxWidth);
  return s;
}

}  // namespace tideloom::tui
