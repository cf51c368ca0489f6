#pragma once
// A small terminal emulator for tests: the escape sequences the frame writer uses (cursor
// position, erase line, erase screen, SGR and private modes, which it ignores) and text laid
// out by cluster width with autowrap off, as the runtime sets it. Anything else is a failure.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "style/width.hpp"

namespace tideloom::term::testing {

class FakeTerminal {
 public:
  FakeTerminal(int columns, int rows)
      : columns_(columns), cells_(static_cast<std::size_t>(rows), Row(static_cast<std::size_t>(columns))) {}

  void write(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        const style::Escape e = style::escapeAt(bytes, i);
        ASSERT_TRUE(e.complete) << "broken escape at " << i;
        control(bytes.substr(i, e.length));
        i += e.length;
        continue;
      }
      ASSERT_GE(static_cast<unsigned char>(bytes[i]), 0x20) << "control byte " << int(bytes[i]);
      const style::Cluster c = style::clusterAt(bytes, i);
      put(std::string(bytes.substr(i, c.length)), c.width);
      i += c.length;
    }
  }

  // The visible text of a row, wide characters once, trailing blanks kept.
  std::string row(int r) const {
    std::string out;
    for (const Cell& cell : cells_[static_cast<std::size_t>(r)]) out += cell.text;
    return out;
  }
  int rows() const { return static_cast<int>(cells_.size()); }

 private:
  struct Cell {
    std::string text = " ";
  };
  using Row = std::vector<Cell>;

  void control(std::string_view seq) {
    const std::string_view body = seq.substr(2, seq.size() - 3);
    const char final = seq.back();
    if (seq[1] != '[') FAIL() << "unexpected escape " << seq.substr(1);
    if (!body.empty() && body[0] == '?') return;  // private modes
    if (final == 'm') return;
    if (final == 'H') {
      int row = 1, col = 1;
      const std::size_t semi = body.find(';');
      if (!body.empty()) row = std::stoi(std::string(body.substr(0, semi)));
      if (semi != std::string_view::npos) col = std::stoi(std::string(body.substr(semi + 1)));
      row_ = row - 1;
      col_ = col - 1;
      return;
    }
    if (final == 'K' && body == "2") {
      for (Cell& c : cells_[static_cast<std::size_t>(row_)]) c = Cell{};
      return;
    }
    if (final == 'J' && body == "2") {
      for (Row& r : cells_) {
        for (Cell& c : r) c = Cell{};
      }
      return;
    }
    FAIL() << "unexpected sequence " << seq.substr(1);
  }

  void put(const std::string& text, int width) {
    ASSERT_GE(row_, 0);
    ASSERT_LT(row_, rows());
    Row& r = cells_[static_cast<std::size_t>(row_)];
    if (width == 0) {  // joins the cell before
      if (col_ > 0) r[static_cast<std::size_t>(col_ - 1)].text += text;
      return;
    }
    // Autowrap off: at the margin the last cell is overwritten.
    if (col_ + width > columns_) col_ = columns_ - width;
    r[static_cast<std::size_t>(col_)].text = text;
    if (width == 2) r[static_cast<std::size_t>(col_ + 1)].text = "";
    col_ += width;
  }

  int columns_;
  std::vector<Row> cells_;
  int row_ = 0;
  int col_ = 0;
};

}  // namespace tideloom::term::testing
