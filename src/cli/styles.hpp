#pragma once
// The command line's palette and styles, built once per output stream for its colour profile.
#include <string>

#include "style/style.hpp"

namespace tideloom::cli {

struct Styles {
  style::Style title;  // bold, accent
  style::Style dim;    // muted
  style::Style value;  // bold, bright
  style::Style ok;     // bold, accent
  style::Style bad;    // bold, danger
  style::Style box;    // rounded accent border, one blank column each side
  style::Style bar;    // accent, not bold: the progress bar (style::progressBar)
};

Styles makeStyles(style::ColorProfile profile);

// Styles for reports on standard output and failure lines on standard error.
const Styles& outStyles();
const Styles& errStyles();

}  // namespace tideloom::cli
