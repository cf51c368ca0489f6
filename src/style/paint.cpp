/*
 * Wraps text in an SGR start and a full reset, so attributes set before the run do not resume
 * after it.
 */
#include "style/paint.hpp"

namespace tideloom::style {

std::string paint(std::string_view text, std::string_view params) {
  if (params.empty() || text.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + params.size() + 3 + kReset.size());
  out += "\x1b[";
  out += params;
  out += 'm';
  out += text;
  out += kReset;
  return out;
}

}  // namespace tideloom::style
