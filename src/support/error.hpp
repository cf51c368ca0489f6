#pragma once
// Error values. Every fallible operation returns Result<T> or Status; Error carries the exact
// text that reaches the user. Use only has_value, *, ->, error(), value_or, and_then, or_else.
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tideloom::support {

struct Error {
  std::string message;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error{std::move(message)}); }

}  // namespace tideloom::support
