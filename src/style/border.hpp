#pragma once
// The rounded border drawn around a block of rows.
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::style {

// Frames `rows`, each `innerWidth` columns wide, in "╭─╮ │ ╰─╯" painted with `sgrParams`; the
// result has two lines and two columns more than the block. Lines are joined by "\n".
std::string drawRoundedBorder(const std::vector<std::string>& rows, int innerWidth, std::string_view sgrParams);

}  // namespace tideloom::style
