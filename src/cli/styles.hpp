#pragma once
// The command line's palette and styles, built once per output stream for its colour profile.
#include <string>

#include "term/style.hpp"

namespace tideloom::cli {

struct Styles {
  term::Style title;  // bold, accent
  term::Style dim;    // muted
  term::Style value;  // bold, bright
  term::Style ok;     // bold, accent
  term::Style bad;    // bold, danger
  term::Style box;    // rounded accent border, one blank column each side
  term::Style bar;    // accent, not bold: the progress bar
};

Styles makeStyles(term::ColorProfile profile);

// Styles for reports on standard output and failure lines on standard error.
const Styles& outStyles();
const Styles& errStyles();

// `width` cells: floor(fraction × width) of "█" then "░", fraction clamped to 0..1.
std::string progressBar(const Styles& styles, int width, double fraction);

}  // namespace tideloom::cli
