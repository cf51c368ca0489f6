#pragma once
// Small text helpers shared by every layer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tideloom::support {

// Text from the server or a job, made safe for a terminal: ESC and every other C0 and C1 control
// character (and DEL), the bidi and other invisible format controls, U+2028 and U+2029 become
// U+FFFD, a tab becomes a blank, and each byte of invalid UTF-8 becomes U+FFFD. With
// keepNewlines, "\n" stays and a CR right before it is dropped.
std::string terminalSafe(std::string_view text, bool keepNewlines = false);

// "%.2f GiB" / MiB / KiB from the thresholds 2^30, 2^20, 2^10, else "%d B" (so 1048575 bytes
// read "1024.00 KiB").
std::string humanBytesUpToGib(int64_t bytes);

// How a final "\n" reads: as the end of the last line (a screen of lines) or as the start of one
// more, empty line (a text in which every piece between line breaks counts).
enum class FinalNewline { EndsLine, StartsLine };

// The lines of `text` without their "\n". "a\nb" is "a", "b" either way; "a\n" is "a" with
// EndsLine and "a", "" with StartsLine; "" is no line with EndsLine and one empty line with
// StartsLine.
std::vector<std::string_view> splitLines(std::string_view text, FinalNewline finalNewline);

// ASCII letters compared and lowered without regard to case, as protocols name things (schemes,
// header names, codings, keys); every other byte stands for itself, whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string toLowerAscii(std::string_view text);

// Removes every trailing "/".
std::string trimTrailingSlashes(std::string_view url);

// Removes Unicode white space (the White_Space property: ASCII blanks and line ends, U+0085,
// no-break spaces, the U+2000 block's spaces, U+3000, ...) from both ends; text pasted from a
// web page often carries some. Invalid UTF-8 is left as it is.
std::string_view trimSpace(std::string_view text);

}  // namespace tideloom::support
