#pragma once
// One run of text in one set of SGR attributes.
#include <string>
#include <string_view>

namespace tideloom::style {

inline constexpr std::string_view kReset = "\x1b[0m";

// "\e[<params>m" + text + reset; the text unchanged when there are no parameters or no text.
std::string paint(std::string_view text, std::string_view params);

}  // namespace tideloom::style
