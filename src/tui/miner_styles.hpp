#pragma once
// The dashboard's own style set, built once per run for one colour profile and read by View.
#include <string>

#include "style/style.hpp"

namespace tideloom::tui {

inline constexpr const char* kAccent = "#3d9a6a";
inline constexpr const char* kMuted = "#8b9bb0";
inline constexpr const char* kBright = "#e8eef5";
inline constexpr const char* kDanger = "#c45c5c";
inline constexpr const char* kWarning = "#d4a35a";

// The panel is this many columns wide, padding included; the border adds one on each side.
inline constexpr int kBoxWidth = 72;

struct Styles {
  style::ColorProfile profile = style::ColorProfile::None;
  style::Style title;
  style::Style dim;
  style::Style value;
  style::Style ok;
  style::Style bad;
  style::Style warn;
  style::Style event;
  style::Style box;
};

Styles makeStyles(style::ColorProfile profile);

}  // namespace tideloom::tui
