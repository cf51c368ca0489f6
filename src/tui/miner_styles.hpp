#pragma once
// The dashboard's style set, built once per run for one colour profile and read by View: the
// shared set with the panel's fixed width.
#include "style/styles.hpp"

namespace tideloom::tui {

// The panel is this many columns wide, padding included; the border adds one on each side.
inline constexpr int kBoxWidth = 72;

using style::Styles;

Styles dashboardStyles(style::ColorProfile profile);

}  // namespace tideloom::tui
