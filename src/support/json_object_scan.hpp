#pragma once
// Internal to the JSON codec: a quick look over an object's text that tells whether it may be
// passed on as it stands, so that the items of a long list skip being decoded (and encoded again).
#include <cstddef>
#include <string_view>

#include "support/json_reader.hpp"

namespace tideloom::support::json::detail {

// The most levels of containers that such an object holds, itself included: deeper ones take the
// reader's way.
inline constexpr int kMaxWholeDepth = 32;

// The end (one past the closing brace) of the object whose opening brace is text[at], when the
// whole object lies in `text` and it is
//  - Whole::Valid: JSON that the reader reads without an error;
//  - Whole::Encoded: besides, byte for byte what encode() writes for the value it holds (no white
//    space, keys unique and in ascending byte order, the encoder's escapes and numbers);
// else 0. It errs only one way: 0 may be given for an object that would do, which then takes the
// reader's longer way.
std::size_t wholeObjectEnd(std::string_view text, std::size_t at, Whole form);

}  // namespace tideloom::support::json::detail
