#include "style/shown_text.hpp"

#include "style/width.hpp"
#include "support/secrets.hpp"

namespace tideloom::style {

namespace {

constexpr std::string_view kEllipsis = "…";

}  // namespace

std::string shownText(std::string_view text, int maxColumns) {
  support::secrets::MaskedPrefix shown = support::secrets::maskedSafePrefix(text, kShownBytes);
  const std::string& safe = shown.text;
  // Walk the clusters; remember where the text must end if a "…" has to follow.
  int columns = 0;
  std::size_t withRoom = 0;  // the end of the last cluster that leaves a column for the "…"
  std::size_t pos = 0;
  bool wide = false;
  while (pos < safe.size()) {
    const Cluster cluster = clusterAt(safe, pos);
    if (columns + cluster.width > maxColumns) {
      wide = true;
      break;
    }
    columns += cluster.width;
    // A cut prefix may end inside a cluster: its last one is never kept as it is.
    if (shown.cut && pos + cluster.length >= safe.size()) break;
    pos += cluster.length;
    if (columns + 1 <= maxColumns) withRoom = pos;
  }
  if (!wide && !shown.cut) return std::move(shown.text);
  shown.text.resize(withRoom);
  return shown.text + std::string(kEllipsis);
}

}  // namespace tideloom::style
