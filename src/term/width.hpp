#pragma once
// Terminal columns of UTF-8 text that may hold ANSI escape sequences.
#include <cstddef>
#include <string>
#include <string_view>

namespace tideloom::term {

// Display width in terminal columns of text that may hold SGR escape sequences.
int displayWidth(std::string_view text);
// Removes ANSI escape sequences.
std::string stripAnsi(std::string_view text);

// The byte length of the escape sequence that starts at text[pos] (which is ESC): CSI, OSC/DCS
// strings ended by BEL or ESC \, or a two-byte escape. Never 0; never runs past the end.
std::size_t escapeLength(std::string_view text, std::size_t pos);

// Columns of one code point: 0 for control and combining characters, 2 for wide ones.
int codepointWidth(int codepoint);

}  // namespace tideloom::term
