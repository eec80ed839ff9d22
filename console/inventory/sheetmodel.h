// One worksheet as the exports build it, before anything is written: cells
// (text or number, bold, font colour) addressed as the sheet does, from row 1
// and column 1, and the blocks of merged cells. Built whole in memory, then
// written once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/core/colorref.h"

namespace ostrel {

struct SheetCell {
  std::string text;              // UTF-8; shown as it is, never as a formula
  std::optional<double> number;  // a number cell instead of text
  bool bold = false;
  std::optional<ColorRef> color;  // font colour, 0x00BBGGRR
};

struct SheetMerge {
  int firstRow, firstColumn, lastRow, lastColumn;
};

// Rows and columns count from 1; merges lie within the first 32 columns.
class SheetModel {
 public:
  static constexpr int kMaxMergeColumn = 32;

  void SetText(int row, int column, std::string utf8);
  void SetNumber(int row, int column, double value);
  // Bold, or a font colour, for columns first to last of the row.
  void SetBold(int row, int firstColumn, int lastColumn);
  void SetColor(int row, int firstColumn, int lastColumn, ColorRef color);
  // Merges a block of at least two cells that overlaps no merged block yet;
  // false (nothing merged) otherwise.
  bool Merge(int firstRow, int firstColumn, int lastRow, int lastColumn);

  const SheetCell* Cell(int row, int column) const;
  // Whether the cell lies in a merged block.
  bool InMerge(int row, int column) const;
  const std::vector<SheetMerge>& Merges() const { return merges_; }
  // The last row with a cell; 0 for an empty sheet.
  int LastRow() const { return static_cast<int>(rows_.size()); }
  // The columns the row has cells in: 0 for none.
  int LastColumn(int row) const;

 private:
  // The cells of one row by column, and the columns merged blocks cover.
  struct Row {
    std::vector<SheetCell> cells;
    std::uint32_t merged = 0;
  };
  SheetCell& At(int row, int column);
  Row& RowAt(int row);
  std::vector<Row> rows_;
  std::vector<SheetMerge> merges_;
};

}  // namespace ostrel
