#pragma once
// Terminal styling: a Style value (foreground colour from hex, bold, rounded border with its own
// colour, padding, fixed width with wrapping) rendered for one colour profile. Setters return a
// changed copy. Render order: wrap to the width, pad, fill every line to the full width, border.
// Width counts content and padding; the border lies outside. Widths are terminal columns.
#include <optional>
#include <string>
#include <string_view>

namespace tideloom::term {

enum class ColorProfile { None, ANSI16, ANSI256, TrueColor };

// Pure: no escapes when not a terminal, TERM=dumb or NO_COLOR set (and not empty);
// COLORTERM truecolor/24bit → TrueColor; TERM ending in 256color → ANSI256; else ANSI16.
ColorProfile profileFor(bool isTerminal, std::string_view term, std::string_view colorterm,
                        bool noColor);
// The profile of an output file descriptor, from isatty and the environment.
ColorProfile detectProfile(int fd);

// Display width in terminal columns of text that may hold SGR escape sequences.
int displayWidth(std::string_view text);
// Removes ANSI escape sequences.
std::string stripAnsi(std::string_view text);

class Style {
 public:
  explicit Style(ColorProfile profile = ColorProfile::None) : profile_(profile) {}

  Style foreground(std::string hex) const;
  Style bold(bool on = true) const;
  Style roundedBorder(std::string borderHex) const;
  Style padding(int vertical, int horizontal) const;
  Style width(int columns) const;  // content + padding, border outside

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

}  // namespace tideloom::term
