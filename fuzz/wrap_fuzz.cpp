// Width, wrapping, styling and line fitting on any text. The first byte picks a width; the
// rest is the text. Invariants: a fixed-width box measures its width on every line (whenever no
// single cluster is wider than the box), wrapping loses no visible character, a fitted line
// never exceeds its columns and carries no escape but SGR, and no escape reaches past its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "style/style.hpp"
#include "style/width.hpp"
#include "style/wrap.hpp"
#include "support/text.hpp"
#include "term/line_fit.hpp"

namespace {

using namespace tideloom;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every piece between line breaks is a line of its own, a last empty one too.
std::vector<std::string_view> linesOf(std::string_view text) {
  return support::splitLines(text, support::FinalNewline::StartsLine);
}

std::string withoutSpaces(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

int widestCluster(std::string_view text) {
  int widest = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      i += style::escapeAt(text, i).length;
      continue;
    }
    const style::Cluster c = style::clusterAt(text, i);
    if (c.width > widest) widest = c.width;
    i += c.length;
  }
  return widest;
}

void checkOnlySgr(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x1b) {
      const style::Escape e = style::escapeAt(line, i);
      check(e.complete && style::isSgr(line.substr(i, e.length)));
      i += e.length;
      continue;
    }
    check(byte >= 0x20 && byte != 0x7f);
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int columns = 1 + data[0] % 80;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  check(style::displayWidth(text) >= 0);
  check(style::stripAnsi(text).find('\x1b') == std::string::npos);

  for (const std::string_view line : linesOf(text)) {
    const std::string clean = style::dropBrokenEscapes(line);
    std::string rejoined;
    for (const std::string& piece : style::wrapLine(clean, columns)) {
      if (style::displayWidth(piece) > columns) check(widestCluster(piece) > columns);
      rejoined += piece;
    }
    check(withoutSpaces(style::stripAnsi(rejoined)) == withoutSpaces(style::stripAnsi(clean)));

    const std::string fitted = term::fitLine(line, columns);
    check(style::displayWidth(fitted) <= columns);
    checkOnlySgr(fitted);
  }

  // Styling reads the text line by line, and an unfinished escape ends with its line.
  int widest = 0;
  for (const std::string_view line : linesOf(text)) {
    const int w = widestCluster(style::dropBrokenEscapes(line));
    if (w > widest) widest = w;
  }
  const int inner = columns + 2;
  if (widest <= columns) {
    const style::Style box = style::Style(style::ColorProfile::TrueColor)
                                 .foreground("#c45c5c")
                                 .roundedBorder("#3d9a6a")
                                 .padding(0, 1)
                                 .width(inner);
    const std::string boxed = box.render(text);
    for (const std::string_view line : linesOf(boxed)) check(style::displayWidth(line) == inner + 2);
  }
  return 0;
}
