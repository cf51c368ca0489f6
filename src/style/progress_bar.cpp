/*
 * Builds the bar as uncoloured cells and leaves the painting to the style's render().
 */
#include "style/progress_bar.hpp"

#include <cmath>

namespace tideloom::style {

std::string progressBar(const Style& paint, int width, double fraction) {
  if (!(fraction > 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  // Rounding down keeps 0.99 of 10 cells at 9.
  const int filled = static_cast<int>(std::floor(fraction * width));
  std::string cells;
  for (int i = 0; i < width; ++i) cells += i < filled ? "█" : "░";
  return paint.render(cells);
}

}  // namespace tideloom::style
