/*
 * Parses the two numbers of the stream string and compares them with what fstat reports for the
 * descriptor; a malformed string or a failed fstat counts as no match.
 */
#include "service/journald.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <optional>

namespace tideloom::service {
namespace {

std::optional<uint64_t> decimal(std::string_view text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12x", "-1", an empty part and a value beyond 64 bits are
  // all refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool journaldReads(int fd, std::string_view journalStream) {
  const size_t colon = journalStream.find(':');
  if (colon == std::string_view::npos) return false;
  const auto device = decimal(journalStream.substr(0, colon));
  const auto inode = decimal(journalStream.substr(colon + 1));
  struct stat st {};
  if (!device || !inode || fstat(fd, &st) != 0) return false;
  return static_cast<uint64_t>(st.st_dev) == *device && static_cast<uint64_t>(st.st_ino) == *inode;
}

}  // namespace tideloom::service
