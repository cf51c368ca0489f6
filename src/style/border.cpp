/*
 * Builds the frame as text, each horizontal edge painted as one run. Rows go in unmeasured and
 * unpadded, so the caller must have filled them to innerWidth.
 */
#include "style/border.hpp"

#include "style/paint.hpp"

namespace tideloom::style {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  // A negative count must not reach the cast, where it would become a huge size.
  out.reserve(piece.size() * static_cast<std::size_t>(times > 0 ? times : 0));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

std::string drawRoundedBorder(const std::vector<std::string>& rows, int innerWidth, std::string_view sgrParams) {
  const std::string rule = repeat("─", innerWidth);
  const std::string side = paint("│", sgrParams);
  std::string out = paint("╭" + rule + "╮", sgrParams);
  for (const std::string& row : rows) {
    out += '\n';
    out += side;
    out += row;
    out += side;
  }
  out += '\n';
  out += paint("╰" + rule + "╯", sgrParams);
  return out;
}

}  // namespace tideloom::style
