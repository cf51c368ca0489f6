#pragma once
// Colour profiles and the mapping of hex colours onto what a terminal can show.
#include <string>
#include <string_view>

namespace tideloom::style {

enum class ColorProfile { None, ANSI16, ANSI256, TrueColor };

// Pure: no escapes when not a terminal, TERM=dumb or NO_COLOR set (and not empty);
// COLORTERM truecolor/24bit → TrueColor; TERM ending in 256color → ANSI256; else ANSI16.
ColorProfile profileFor(bool isTerminal, std::string_view term, std::string_view colorterm, bool noColor);
// The profile of an output file descriptor, from isatty and the environment.
ColorProfile detectProfile(int fd);

// The SGR parameters of a foreground colour ("#rrggbb" or "#rgb") in a profile: "38;2;r;g;b",
// "38;5;n" (nearest in the 6×6×6 cube or the grey ramp), "3n"/"9n" (nearest of the 16), or ""
// for the None profile or a malformed colour.
std::string foregroundParams(std::string_view hex, ColorProfile profile);

}  // namespace tideloom::style
