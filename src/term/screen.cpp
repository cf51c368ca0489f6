#include "term/screen.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/text.hpp"
#include "term/line_fit.hpp"

namespace tideloom::term {

void Screen::draw(std::string_view view, WindowSize size) {
  const std::string bytes = frames_.next(view, size);
  if (!bytes.empty()) session_.write(bytes);
}

void Screen::reenter() {
  session_.reenter();
  frames_.invalidate();
}

void Screen::print(std::string_view view, int columns) {
  std::string out;
  for (const std::string_view line : support::splitLines(view, support::FinalNewline::EndsLine)) {
    out += fitLine(line, columns > 0 ? columns : 1 << 16);
    out += "\r\n";
  }
  session_.write(out);
}

}  // namespace tideloom::term
