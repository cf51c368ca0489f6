#pragma once
// One line of a view made fit for its row: nothing in it can move the cursor or reach past
// the right margin.
#include <string>
#include <string_view>

namespace tideloom::term {

// Keeps the text and its SGR escapes (colours, attributes); drops every other escape sequence
// and every C0/C1 control character; writes U+FFFD for bytes that are not UTF-8; clips the text
// to `columns` terminal columns by whole grapheme clusters, a wide one that would straddle the
// margin becoming a blank; resets the attributes at the end when they are still set.
std::string fitLine(std::string_view line, int columns);

}  // namespace tideloom::term
