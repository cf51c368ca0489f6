#pragma once
// Terminal styling: a Style value (foreground colour from hex, bold, rounded border with its own
// colour, padding, fixed width with wrapping) rendered for one colour profile. Setters return a
// changed copy. Render order: wrap to the width, style every line on its own, fill every line to
// the full width, pad, border. Width counts content and padding; the border lies outside.
// Without a fixed width every line is filled to the widest one. Widths are terminal columns.
#include <optional>
#include <string>
#include <string_view>

#include "style/color.hpp"
#include "style/width.hpp"

namespace tideloom::style {

class Style {
 public:
  explicit Style(ColorProfile profile = ColorProfile::None) : profile_(profile) {}

  Style foreground(std::string hex) const;
  Style bold(bool on = true) const;
  Style roundedBorder(std::string borderHex) const;
  Style padding(int vertical, int horizontal) const;
  Style width(int columns) const;  // content + padding, border outside; 0: as wide as the text

  std::string render(std::string_view text) const;

 private:
  ColorProfile profile_;
  std::optional<std::string> fg_;
  bool bold_ = false;
  bool border_ = false;
  std::string borderFg_;
  int padV_ = 0;
  int padH_ = 0;
  int width_ = 0;
};

}  // namespace tideloom::style
