/*
 * Converts between hexadecimal characters and numbers; hexString builds on appendHex, two digits
 * per byte.
 */
#include "support/hex.hpp"

namespace tideloom::support {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendHex(std::string& out, uint32_t value, int digits, HexCase letters) {
  const char* const alphabet = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  // Takes four bits at a time from the top: 0x2F with 2 digits shifts by 4, then 0, giving "2f".
  // Higher bits are dropped.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += alphabet[(value >> shift) & 0xF];
}

std::string hexString(const unsigned char* bytes, std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) appendHex(out, bytes[i], 2);
  return out;
}

}  // namespace tideloom::support
