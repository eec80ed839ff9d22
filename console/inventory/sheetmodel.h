// One worksheet as the exports build it, before anything is written: cells
// (text or number, bold, font colour) addressed as the sheet does, from row 1
// and column 1, and the blocks of merged cells. Built whole in memory, then
// written once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

class SheetModel {
 public:
  void SetText(int row, int column, std::string utf8);
  void SetNumber(int row, int column, double value);
  // Bold, or a font colour, for columns first to last of the row.
  void SetBold(int row, int firstColumn, int lastColumn);
  void SetColor(int row, int firstColumn, int lastColumn, ColorRef color);
  // Merges a block of at least two cells that overlaps no merged block yet;
  // false (nothing merged) otherwise.
  bool Merge(int firstRow, int firstColumn, int lastRow, int lastColumn);

  const SheetCell* Cell(int row, int column) const;
  const std::map<std::pair<int, int>, SheetCell>& Cells() const { return cells_; }
  const std::vector<SheetMerge>& Merges() const { return merges_; }
  int LastRow() const;

 private:
  SheetCell& At(int row, int column) { return cells_[{row, column}]; }
  std::map<std::pair<int, int>, SheetCell> cells_;
  std::vector<SheetMerge> merges_;
};

// Writes the sheet as an .xlsx workbook of one sheet. None on success, else
// why it failed (the file is then not left half-written).
std::optional<std::string> WriteXlsx(const SheetModel& sheet, const std::string& path);

}  // namespace ostrel
