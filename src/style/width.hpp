#pragma once
// Terminal columns of UTF-8 text that may hold ANSI escape sequences, measured by grapheme
// cluster (the user-perceived character, by utf8proc's break rules).
//
// The width of a cluster is the sum of its code points' widths, where
//   - a code point that follows a ZWJ (U+200D) inside the cluster joins the cell before it and
//     counts 0, so an emoji ZWJ sequence is as wide as its first emoji;
//   - non-spacing and enclosing marks, variation selectors (VS15/VS16 neither narrow nor
//     widen), ZWJ, tags and the conjoining Hangul vowels and final consonants count 0;
//   - spacing marks (category Mc: the Devanagari vowel sign i, U+093F) count 1;
//   - every other code point counts its East Asian width (2 for Wide, Fullwidth and emoji
//     presentation, else 1).
// So "कि" is 2 columns, a flag (two regional indicators) 2, "❤️" (U+2764 U+FE0F) 1, "👍🏽" 4.
// Each code point counts what the C library's wcwidth gives it, and this is how tmux 3.3 lays
// them out (checked by printing each case in a tmux pane and reading the cursor column);
// terminals that widen VS16 or skin tones draw such a line narrower, which the frame writer's
// absolute placement keeps harmless.
#include <cstddef>
#include <string>
#include <string_view>

namespace tideloom::style {

// An escape sequence starting at text[pos] (which is ESC): CSI, string sequences (OSC, DCS,
// APC, PM, SOS) ended by BEL or ST, ESC + intermediates + final, or a two-byte escape.
// `complete` is false for a lone ESC (at the end, or before a byte that starts no sequence) and
// for a sequence cut short; `length` is then what a reader skips (at least 1).
struct Escape {
  std::size_t length = 1;
  bool complete = false;
};
Escape escapeAt(std::string_view text, std::size_t pos);

// True for a complete CSI sequence ending in "m" (colours and attributes).
bool isSgr(std::string_view sequence);

// A grapheme cluster starting at text[pos] (not ESC): its byte length and its columns. A byte
// that starts no valid UTF-8 character is a cluster of its own, one column wide (terminals show
// U+FFFD). Control characters are zero columns wide.
struct Cluster {
  std::size_t length = 1;
  int width = 0;
};
Cluster clusterAt(std::string_view text, std::size_t pos);

// Display width in terminal columns of text that may hold escape sequences.
int displayWidth(std::string_view text);
// Removes escape sequences, lone ESC bytes included.
std::string stripAnsi(std::string_view text);
// Removes lone ESC bytes and unfinished escape sequences, keeping the complete ones: a stray
// ESC would otherwise join whatever is written after it (a reset, padding, a border).
std::string dropBrokenEscapes(std::string_view text);

}  // namespace tideloom::style
