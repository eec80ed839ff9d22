// The grid's data and behaviour.
#include "console/core/controls/gridmodel.h"

#include <algorithm>

namespace ostrel {
namespace {

// Out-of-range lookups return references to these, so they need static lifetime.
const GridCell kNoCell{};
const std::string kNoText;

}  // namespace

// rows_ and cols_ start at 0, so this Reshape always runs. The listener is not set yet, so its
// notification goes nowhere. The fixed counts of 1 and the current cell (1, 1) survive the clamps.
GridModel::GridModel() { Reshape(2, 2); }

// A change notifies only when redraw is on and a listener is set.
void GridModel::Changed(GridChange change) {
  if (redraw_ && changed_) changed_(change);
}

// Negative counts become 0. An unchanged shape returns without notifying. The overlapping top-left
// block moves across: going from 3x4 to 3x2, cell (1, 1) moves from index 5 to index 3. At still
// uses the old cols_ here, so the copy must come before cols_ changes.
void GridModel::Reshape(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  if (rows == rows_ && cols == cols_) return;
  std::vector<GridCell> cells(static_cast<std::size_t>(rows) * cols);
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c)
      cells[static_cast<std::size_t>(r) * cols + c] = std::move(At(r, c));
  cells_ = std::move(cells);
  rows_ = rows;
  cols_ = cols;
  // Columns that stay keep their width, alignment and merging; new columns get the defaults.
  widths_.resize(static_cast<std::size_t>(cols), kDefaultWidth);
  colAlign_.resize(static_cast<std::size_t>(cols));
  merge_.resize(static_cast<std::size_t>(cols), false);
  fixedRows_ = std::min(fixedRows_, rows_);
  fixedCols_ = std::min(fixedCols_, cols_);
  // With 0 rows or columns, the current cell is (0, 0) although no cell exists, so EditCurrent and
  // SetText do nothing.
  row_ = std::clamp(row_, 0, std::max(rows_ - 1, 0));
  col_ = std::clamp(col_, 0, std::max(cols_ - 1, 0));
  Changed();
}

void GridModel::SetRows(int rows) { Reshape(rows, cols_); }
void GridModel::SetCols(int cols) { Reshape(rows_, cols); }

void GridModel::SetFixedRows(int n) {
  fixedRows_ = std::clamp(n, 0, rows_);
  Changed();
}

void GridModel::SetFixedCols(int n) {
  fixedCols_ = std::clamp(n, 0, cols_);
  Changed();
}

// Splitting "a|b" gives two sections, "" gives one empty section and "a|" gives "a" and "". So
// Cols() is at least 1 afterwards.
void GridModel::SetFormatString(std::string_view format) {
  format_ = format;
  std::vector<std::string_view> sections;
  for (;;) {
    std::size_t bar = format.find('|');
    sections.push_back(format.substr(0, bar));
    if (bar == std::string_view::npos) break;
    format.remove_prefix(bar + 1);
  }
  // Redraw is held off so that SetCols and SetRows do not each notify. Only the final Changed
  // does, and not even that one if redraw was already off.
  const bool redraw = redraw_;
  redraw_ = false;
  SetCols(static_cast<int>(sections.size()));
  // A grid with no rows gets one, so the header texts have a row to go into.
  if (rows_ == 0) SetRows(1);
  for (int c = 0; c < cols_; ++c) {
    std::string_view text = sections[static_cast<std::size_t>(c)];
    std::optional<CellAlign> align;
    // Only the first character is checked: ">Size" aligns right with the text "Size", while
    // ">>Size" keeps ">Size".
    if (!text.empty() && (text[0] == '<' || text[0] == '^' || text[0] == '>')) {
      align = text[0] == '<' ? CellAlign::LeftCenter : text[0] == '^' ? CellAlign::CenterCenter : CellAlign::RightCenter;
      text.remove_prefix(1);
    }
    colAlign_[static_cast<std::size_t>(c)] = align;
    At(0, c).text = std::string(text);
    // Widths set earlier with SetColWidth are replaced here.
    widths_[static_cast<std::size_t>(c)] = kWidthFromHeader;
  }
  redraw_ = redraw;
  Changed();
}

const GridCell& GridModel::Cell(int row, int col) const {
  return IsCell(row, col) ? cells_[static_cast<std::size_t>(row) * cols_ + col] : kNoCell;
}

void GridModel::SetTextMatrix(int row, int col, std::string text) {
  if (!IsCell(row, col)) return;
  At(row, col).text = std::move(text);
  Changed();
}

// The index is row x Cols() + column: with 3 columns, index 4 is (1, 1).
const std::string& GridModel::TextArray(std::size_t index) const {
  return index < cells_.size() ? cells_[index].text : kNoText;
}

void GridModel::SetTextArray(std::size_t index, std::string text) {
  if (index >= cells_.size()) return;
  cells_[index].text = std::move(text);
  Changed();
}

void GridModel::SetRow(int row) {
  if (row < 0 || row >= rows_) return;
  row_ = row;
  Changed(GridChange::Look);
}

void GridModel::SetCol(int col) {
  if (col < 0 || col >= cols_) return;
  col_ = col;
  Changed(GridChange::Look);
}

void GridModel::SetCellForeColor(ColorRef color) {
  EditCurrent([&](GridCell& c) { c.foreColor = color; });
}

void GridModel::SetCellFontBold(bool bold) {
  // A bold text is wider.
  EditCurrent([&](GridCell& c) { c.fontBold = bold; }, GridChange::Cells);
}

void GridModel::SetCellAlignment(CellAlign align) {
  EditCurrent([&](GridCell& c) { c.alignment = align; });
}

void GridModel::SetCellPicture(int picture) {
  EditCurrent([&](GridCell& c) { c.picture = picture; });
}

void GridModel::SetCellPictureAlignment(CellAlign align) {
  EditCurrent([&](GridCell& c) { c.pictureAlignment = align; });
}

int GridModel::ColWidth(int col) const {
  return col >= 0 && col < cols_ ? widths_[static_cast<std::size_t>(col)] : kDefaultWidth;
}

void GridModel::SetColWidth(int col, int twips) {
  if (col < 0 || col >= cols_) return;
  // Values below kWidthFromHeader become kWidthFromHeader. kDefaultWidth and non-negative widths
  // are kept as given.
  widths_[static_cast<std::size_t>(col)] = std::max(twips, kWidthFromHeader);
  Changed();
}

std::optional<CellAlign> GridModel::ColAlignment(int col) const {
  return col >= 0 && col < cols_ ? colAlign_[static_cast<std::size_t>(col)] : std::nullopt;
}

void GridModel::SetRowHeightMin(int twips) {
  rowHeightMin_ = std::max(twips, 0);
  Changed();
}

void GridModel::SetFitToText(bool on) {
  fitToText_ = on;
  Changed();
}

bool GridModel::MergeCol(int col) const { return col >= 0 && col < cols_ && merge_[static_cast<std::size_t>(col)]; }

void GridModel::SetMergeCol(int col, bool merge) {
  if (col < 0 || col >= cols_) return;
  merge_[static_cast<std::size_t>(col)] = merge;
  Changed();
}

// first marks the start of the run being built. r == rows_ acts as a sentinel that closes the last
// run. Example, with one fixed row and rows "A", "x", "x", "y", "": rows 1 and 2 give {1, 2}, and
// "y" alone makes no run. An empty text never starts a run, so equal empty rows stay apart, and
// the fixed test keeps header and body rows apart.
std::vector<MergeRun> GridModel::MergeRuns(int col) const {
  std::vector<MergeRun> runs;
  if (!MergeCol(col)) return runs;
  int first = 0;
  for (int r = 1; r <= rows_; ++r) {
    const bool joins = r < rows_ && (r < fixedRows_) == (first < fixedRows_) && !TextMatrix(first, col).empty() &&
                       TextMatrix(r, col) == TextMatrix(first, col);
    if (joins) continue;
    if (r - 1 > first) runs.push_back({first, r - 1});
    first = r;
  }
  return runs;
}

void GridModel::SetSelectionMode(SelectionMode m) {
  selection_ = m;
  Changed(GridChange::Look);
}

void GridModel::SetHighLight(bool on) {
  highlight_ = on;
  Changed(GridChange::Look);
}

void GridModel::SetColors(const GridColors& colors) {
  colors_ = colors;
  Changed(GridChange::Look);
}

// Every cell is reset, pictures and formatting included. Widths and column alignments stay.
void GridModel::Clear() {
  std::fill(cells_.begin(), cells_.end(), GridCell{});
  std::fill(merge_.begin(), merge_.end(), false);
  Changed();
}

// Turning redraw on notifies once, for cells. Turning it off notifies no one, because redraw_ is
// already false.
void GridModel::SetRedraw(bool on) {
  redraw_ = on;
  Changed();
}

}  // namespace ostrel
