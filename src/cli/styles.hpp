#pragma once
// The command line's styles, one set per output stream for its colour profile.
#include "style/styles.hpp"

namespace tideloom::cli {

using style::Styles;

// Styles for reports on standard output and failure lines on standard error.
const Styles& outStyles();
const Styles& errStyles();

}  // namespace tideloom::cli
