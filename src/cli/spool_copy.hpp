#pragma once
// The platform's shortest way from a spool file to an output.
#include <cstdint>
#include <cstdio>

namespace tideloom::cli {

// Copies `from` (flushed, from its first byte) to `to` (flushed) without passing the bytes
// through the program where the system allows it, and returns how many it copied: the caller
// copies the rest, all of it where the system has no such way or the output takes none.
std::uint64_t copyInKernel(std::FILE* from, std::FILE* to);

}  // namespace tideloom::cli
