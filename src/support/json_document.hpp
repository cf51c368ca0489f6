#pragma once
// Internal to the JSON codec: a parsed document whose top-level object members stay in document
// order, duplicates included, so that records can apply them one by one.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace tideloom::support::json::detail {

struct Document {
  // The whole value; when `members` is filled (a top-level object), `root` is an empty object.
  Value root;
  std::vector<std::pair<std::string, Value>> members;
};

// Parses text; with keepTopLevelOrder the top-level object's members land in `members`.
Result<Document> parseDocument(std::string_view text, bool keepTopLevelOrder);

// Short description of a value for error texts: "string", "object", "number 12.5", ...
std::string describe(const Value& v);

}  // namespace tideloom::support::json::detail
