// The worksheet model.
#include "console/inventory/sheetmodel.h"

#include <algorithm>

namespace ostrel {

void SheetModel::SetText(int row, int column, std::string utf8) {
  SheetCell& cell = At(row, column);
  cell.text = std::move(utf8);
  cell.number.reset();
}

void SheetModel::SetNumber(int row, int column, double value) {
  SheetCell& cell = At(row, column);
  cell.text.clear();
  cell.number = value;
}

void SheetModel::SetBold(int row, int firstColumn, int lastColumn) {
  for (int c = firstColumn; c <= lastColumn; ++c) At(row, c).bold = true;
}

void SheetModel::SetColor(int row, int firstColumn, int lastColumn, ColorRef color) {
  for (int c = firstColumn; c <= lastColumn; ++c) At(row, c).color = color;
}

bool SheetModel::Merge(int firstRow, int firstColumn, int lastRow, int lastColumn) {
  if (lastRow < firstRow || lastColumn < firstColumn) return false;
  if (lastRow == firstRow && lastColumn == firstColumn) return false;
  for (const SheetMerge& m : merges_) {
    bool apart = lastRow < m.firstRow || firstRow > m.lastRow || lastColumn < m.firstColumn ||
                 firstColumn > m.lastColumn;
    if (!apart) return false;
  }
  merges_.push_back({firstRow, firstColumn, lastRow, lastColumn});
  return true;
}

const SheetCell* SheetModel::Cell(int row, int column) const {
  auto it = cells_.find({row, column});
  return it == cells_.end() ? nullptr : &it->second;
}

int SheetModel::LastRow() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

}  // namespace ostrel
