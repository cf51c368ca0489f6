#pragma once
// tideloom's one set of styles over the palette, built once per colour profile. The reports and
// the dashboard each hold a set of their own (one per output stream, one per run); the dashboard's
// panel adds its fixed width to `box`.
#include "style/style.hpp"

namespace tideloom::style {

struct Styles {
  Style title;  // bold, accent
  Style dim;    // muted
  Style value;  // bold, bright
  Style ok;     // bold, accent
  Style bad;    // bold, danger
  Style warn;   // bold, warning
  Style event;  // muted: the dashboard's event lines
  Style box;    // rounded accent border, one blank column each side
  Style bar;    // accent, not bold: the progress bar (progressBar)
};

Styles makeStyles(ColorProfile profile);

}  // namespace tideloom::style
