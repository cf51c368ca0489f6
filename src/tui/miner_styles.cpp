/*
 * Takes the shared style set and fixes its box at the panel's width.
 */
#include "tui/miner_styles.hpp"

namespace tideloom::tui {

Styles dashboardStyles(style::ColorProfile profile) {
  Styles s = style::makeStyles(profile);
  s.box = s.box.width(kBoxWidth);
  return s;
}

}  // namespace tideloom::tui
