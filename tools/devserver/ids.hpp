#pragma once
// Identifiers and time stamps the server hands out.
#include <chrono>
#include <cstddef>
#include <string>

namespace tideloom::devserver {

std::string randomUuid();                                      // version 4, lower-case hex
std::string randomToken();                                     // 48 hex digits
std::string rfc3339(std::chrono::system_clock::time_point t);  // UTC, e.g. 2026-01-02T03:04:05Z
std::string lowerHex(const unsigned char* data, size_t n);     // two digits a byte

}  // namespace tideloom::devserver
