#pragma once
// The dashboard's own style set, built once per run for one colour profile and read by View.
#include <string>

#include "style/style.hpp"

namespace tideloom::tui {

// The panel is this many columns wide, padding included; the border adds one on each side.
inline constexpr int kBoxWidth = 72;

struct Styles {
  style::Style title;
  style::Style dim;
  style::Style value;
  style::Style ok;
  style::Style bad;
  style::Style warn;
  style::Style event;
  style::Style box;
  style::Style bar;  // accent, not bold: the progress bar (style::progressBar)
};

Styles makeStyles(style::ColorProfile profile);

}  // namespace tideloom::tui
