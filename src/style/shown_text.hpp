#pragma once
// Server text as a report or the dashboard shows it in one field: terminal-safe, secrets masked,
// and bounded, so that a name of megabytes costs no more to lay out than a long one.
#include <cstddef>
#include <string>
#include <string_view>

namespace tideloom::style {

// Columns a shown field takes at most, its "…" included; real names and titles are far shorter.
inline constexpr int kShownColumns = 128;
// Bytes of the raw text looked at: enough for kShownColumns of any script, marks included.
inline constexpr std::size_t kShownBytes = 4096;

// The text terminal-safe and masked (support::secrets::maskedSafe); when it is wider than
// `maxColumns` or longer than kShownBytes, cut at a grapheme cluster's end and marked with "…",
// within `maxColumns` in all.
std::string shownText(std::string_view text, int maxColumns = kShownColumns);

}  // namespace tideloom::style
