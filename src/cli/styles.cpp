/*
 * Detects the colour profile of each output stream on first use and keeps the resulting styles
 * until the program ends.
 */
#include "cli/styles.hpp"

#include <unistd.h>

namespace tideloom::cli {

const Styles& outStyles() {
  static const Styles kStyles = style::makeStyles(style::detectProfile(STDOUT_FILENO));
  return kStyles;
}

const Styles& errStyles() {
  static const Styles kStyles = style::makeStyles(style::detectProfile(STDERR_FILENO));
  return kStyles;
}

}  // namespace tideloom::cli
