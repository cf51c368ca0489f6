#pragma once
// Hexadecimal digits, read and written.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tideloom::support {

// The value of one hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

enum class HexCase { Lower, Upper };

// `digits` hexadecimal digits of `value`, most significant first: 2 for a byte ("%2F", "0x1B"),
// 4 for a UTF-16 unit ("\u00e9").
void appendHex(std::string& out, uint32_t value, int digits, HexCase letters = HexCase::Lower);

// Two lower-case digits a byte, as a digest is written.
std::string hexString(const unsigned char* bytes, std::size_t count);

}  // namespace tideloom::support
