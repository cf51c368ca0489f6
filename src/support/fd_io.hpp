#pragma once
// Whole writes and bounded reads on a file descriptor, as every file, pipe and terminal of the
// program needs them: a signal (EINTR) and a short count are retried, not taken for the end.
// Failures come back as false with errno set, so that each caller words its own message.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tideloom::support {

// Writes all of `bytes` from the descriptor's position. False with errno set when it takes no
// more (a write of nothing counts as EIO). Only write(2) and errno: safe in a signal handler.
bool writeAll(int fd, std::string_view bytes) noexcept;

struct ReadUntil {
  // Stop once a read has brought this byte (it and what came with it in the same read are kept).
  std::optional<char> byte;
  // The most one read asks for: 1 takes nothing past `byte` from a shared input (a pipe, a
  // terminal, standard input that a later reader continues).
  std::size_t chunk = 4096;
};

// Appends to `out` what `fd` gives from its position until the end of the input, until `limit`
// bytes came, or until `until` says so. To tell "exactly the limit" from "more", ask for
// one byte past what is accepted. False with errno set when a read fails; `out` keeps what came.
bool readUpTo(int fd, std::size_t limit, std::string& out, ReadUntil until = {});

}  // namespace tideloom::support
