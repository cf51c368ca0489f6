/*
 * Derives the whole set from one plain style, which carries the colour profile into each entry.
 */
#include "style/styles.hpp"

#include "style/palette.hpp"

namespace tideloom::style {

Styles makeStyles(ColorProfile profile) {
  const Style plain(profile);
  // Designated initialisers must follow the order of the fields in Styles, so a new or moved field
  // needs the same place here.
  return Styles{
      .title = plain.bold().foreground(palette::kAccent),
      .dim = plain.foreground(palette::kMuted),
      .value = plain.bold().foreground(palette::kBright),
      .ok = plain.bold().foreground(palette::kAccent),
      .bad = plain.bold().foreground(palette::kDanger),
      .warn = plain.bold().foreground(palette::kWarning),
      .event = plain.foreground(palette::kMuted),
      .box = plain.roundedBorder(palette::kAccent).padding(0, 1),
      .bar = plain.foreground(palette::kAccent),
  };
}

}  // namespace tideloom::style
