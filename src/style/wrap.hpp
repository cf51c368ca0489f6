#pragma once
// Word wrapping of styled text to a number of terminal columns.
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::style {

// Wraps one line (no "\n") at spaces so that no piece is wider than `columns`; words wider
// than that are broken by columns. Spaces at a break are dropped; escapes are kept in place.
std::vector<std::string> wrapLine(std::string_view line, int columns);

// Makes every line self-contained: an SGR state still running at the end of a line is reset
// there and opened again at the start of the next one, so nothing drawn after a line (padding,
// a border) inherits its colour.
std::vector<std::string> closeSgrPerLine(const std::vector<std::string>& lines);

}  // namespace tideloom::style
