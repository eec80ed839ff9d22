// The worksheet model.
#include "console/inventory/sheetmodel.h"

namespace ostrel {
namespace {

// Columns first to last (from 1) as bits.
std::uint32_t ColumnBits(int firstColumn, int lastColumn) {
  // For columns 2 to 4, upTo is 0b1111 and before is 0b1, giving 0b1110: one bit per column, at
  // bit column-1. The 64-bit shift lets lastColumn be 32 without overflow.
  const std::uint64_t upTo = (std::uint64_t{1} << lastColumn) - 1;
  const std::uint64_t before = (std::uint64_t{1} << (firstColumn - 1)) - 1;
  return static_cast<std::uint32_t>(upTo & ~before);
}

}  // namespace

// Rows are created on demand up to the one asked for. row must be at least 1, since row 1 lives at
// index 0.
SheetModel::Row& SheetModel::RowAt(int row) {
  if (static_cast<std::size_t>(row) > rows_.size()) rows_.resize(static_cast<std::size_t>(row));
  return rows_[static_cast<std::size_t>(row) - 1];
}

// The row's cells grow the same way, so LastColumn is the highest column ever addressed in that
// row.
SheetCell& SheetModel::At(int row, int column) {
  std::vector<SheetCell>& cells = RowAt(row).cells;
  if (static_cast<std::size_t>(column) > cells.size()) cells.resize(static_cast<std::size_t>(column));
  return cells[static_cast<std::size_t>(column) - 1];
}

void SheetModel::SetText(int row, int column, std::string utf8) {
  SheetCell& cell = At(row, column);
  cell.text = std::move(utf8);
  // Clearing the number keeps a cell either text or number, never both; SetNumber clears the text
  // likewise.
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
  // Bounds and shape are checked first, so a reversed block or a block of one cell is refused
  // before anything is marked.
  if (firstRow < 1 || firstColumn < 1 || lastColumn > kMaxMergeColumn) return false;
  if (lastRow < firstRow || lastColumn < firstColumn) return false;
  if (lastRow == firstRow && lastColumn == firstColumn) return false;
  const std::uint32_t bits = ColumnBits(firstColumn, lastColumn);
  // Overlap is tested through column bits, only on rows that exist, since rows past LastRow carry
  // no merged bits yet.
  for (int r = firstRow; r <= lastRow && r <= LastRow(); ++r)
    if (rows_[static_cast<std::size_t>(r) - 1].merged & bits) return false;
  // Marking goes through RowAt, so a block reaching past the last row creates those rows and
  // raises LastRow.
  for (int r = firstRow; r <= lastRow; ++r) RowAt(r).merged |= bits;
  merges_.push_back({firstRow, firstColumn, lastRow, lastColumn});
  return true;
}

const SheetCell* SheetModel::Cell(int row, int column) const {
  if (row < 1 || row > LastRow() || column < 1) return nullptr;
  const std::vector<SheetCell>& cells = rows_[static_cast<std::size_t>(row) - 1].cells;
  // A cell never addressed gives null rather than an empty cell.
  return static_cast<std::size_t>(column) <= cells.size() ? &cells[static_cast<std::size_t>(column) - 1] : nullptr;
}

bool SheetModel::InMerge(int row, int column) const {
  if (row < 1 || row > LastRow() || column < 1 || column > kMaxMergeColumn) return false;
  return rows_[static_cast<std::size_t>(row) - 1].merged & ColumnBits(column, column);
}

int SheetModel::LastColumn(int row) const {
  return row >= 1 && row <= LastRow() ? static_cast<int>(rows_[static_cast<std::size_t>(row) - 1].cells.size()) : 0;
}

}  // namespace ostrel
