// GridModel: the console's grid as plain data, with the behaviour its
// windows rely on, and no drawing. FlexGridView (gui/flexgridview.h) shows
// one and turns clicks into its current cell.
//
// Shape. Rows() x Cols() cells, counted with the fixed ones: the first
// FixedRows() rows and FixedCols() columns are headers that do not scroll
// and are drawn in the fixed colours. A new grid has 2 rows, 2 columns, one
// fixed row and one fixed column. Changing the number of rows or columns
// keeps the cells that stay, at their row and column; the fixed counts
// never exceed the counts.
//
// Cells. Each has a text (UTF-8), and optionally a text colour, a back
// colour, a bold font, an alignment and a picture. Cells are reached by (row, column),
// or through TextArray's single index row x Cols() + column, which moves
// when Cols() changes. Row() and Col() are the current cell: Text() and the
// Set/GetCell... calls act on it.
//
// Sizes are in twips (1440 an inch); the view converts them with the
// screen's resolution. A column whose width was never set is drawn at the
// default width; FormatString sizes each of its columns by its header text
// (WidthFromHeader), which only the view can measure. With FitToText on,
// such a column is as wide as its widest text, its header's at least.
//
// Merging. A column whose MergeCol is on joins runs of neighbouring rows
// whose texts are equal and not empty into one cell (MergeRuns); fixed
// rows join only with fixed rows. Clear empties every cell, takes every
// cell's formatting and switches merging off in every column; the shape,
// widths and current cell stay.
//
// Every change calls the listener unless redraw is off, saying whether it
// may have moved or resized cells or only changed how they look; switching
// redraw back on calls it once, for cells. A fill of n cells therefore costs
// the view one layout, however many changes it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/colorref.h"

namespace ostrel {

// Where a cell's text or picture sits: horizontal (left, centre, right)
// times vertical (top, centre, bottom), as 0 left-top .. 8 right-bottom;
// General (9) is left and vertically centred.
enum class CellAlign : int {
  LeftTop = 0,
  LeftCenter = 1,
  LeftBottom = 2,
  CenterTop = 3,
  CenterCenter = 4,
  CenterBottom = 5,
  RightTop = 6,
  RightCenter = 7,
  RightBottom = 8,
  General = 9,
};

enum class SelectionMode { Free = 0, ByRow = 1, ByColumn = 2 };
// Which column boundaries the user may drag: 0 none, 1 columns, 2 rows, 3 both.
enum class UserResizing { None = 0, Columns = 1, Rows = 2, Both = 3 };

// A picture is an id the view knows how to draw (the console uses its
// Artwork values); kNoPicture for none.
inline constexpr int kNoPicture = -1;
// ColWidth of a column drawn at the view's default width.
inline constexpr int kDefaultWidth = -1;
// ColWidth of a column sized by its header text in row 0.
inline constexpr int kWidthFromHeader = -2;
inline constexpr int kTwipsPerInch = 1440;

// What a change may have done: moved or resized cells (their shape, texts,
// widths, merging), or only changed how cells look where they are (colours,
// pictures, alignment, the current cell).
enum class GridChange { Cells, Look };

struct GridCell {
  std::string text;
  std::optional<ColorRef> foreColor;  // none: the grid's (fixed or normal) text colour
  std::optional<ColorRef> backColor;
  std::optional<CellAlign> alignment;  // none: the column's, else General
  int picture = kNoPicture;
  CellAlign pictureAlignment = CellAlign::LeftTop;
  bool fontBold = false;
  bool operator==(const GridCell&) const = default;
};

// A run of rows [first, last] of one column drawn as one cell.
struct MergeRun {
  int first = 0;
  int last = 0;
  bool operator==(const MergeRun&) const = default;
};

// The grid's colours; a default-built grid has the look of a plain table.
struct GridColors {
  ColorRef foreColor = 0x000000;
  ColorRef backColor = 0xFFFFFF;
  ColorRef foreColorFixed = 0x000000;
  ColorRef backColorFixed = kSysButtonFace;
  ColorRef backColorBkg = 0x808080;  // outside the cells
  ColorRef gridColor = 0xC0C0C0;
  ColorRef backColorSel = 0x800000;  // highlighted cells
  ColorRef foreColorSel = 0xFFFFFF;
};

class GridModel {
 public:
  GridModel();

  // ---- shape ---------------------------------------------------------------
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  void SetRows(int rows);
  void SetCols(int cols);
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }
  void SetFixedRows(int n);
  void SetFixedCols(int n);

  // Sections separated by "|" become the columns (Cols() is set to their
  // number) and their texts row 0's cells; each column is sized by its
  // header (kWidthFromHeader). A section may open with "<", "^" or ">" to
  // align its column left, centred or right.
  void SetFormatString(std::string_view format);
  const std::string& FormatString() const { return format_; }

  // ---- cells ---------------------------------------------------------------
  bool IsCell(int row, int col) const { return row >= 0 && col >= 0 && row < rows_ && col < cols_; }
  const GridCell& Cell(int row, int col) const;
  const std::string& TextMatrix(int row, int col) const { return Cell(row, col).text; }
  void SetTextMatrix(int row, int col, std::string text);
  // The cell at index row x Cols() + column; an index outside the grid is ignored.
  const std::string& TextArray(std::size_t index) const;
  void SetTextArray(std::size_t index, std::string text);

  // ---- the current cell -------------------------------------------------------
  int Row() const { return row_; }
  int Col() const { return col_; }
  // Out-of-range values are ignored.
  void SetRow(int row);
  void SetCol(int col);
  const std::string& Text() const { return Cell(row_, col_).text; }
  void SetText(std::string text) { SetTextMatrix(row_, col_, std::move(text)); }
  void SetCellForeColor(ColorRef color);
  void SetCellFontBold(bool bold);
  void SetCellAlignment(CellAlign align);
  void SetCellPicture(int picture);
  void SetCellPictureAlignment(CellAlign align);
  // 0 colour, 1 monochrome: kept for the view, which draws pictures as they are.
  void SetPictureType(int type) { pictureType_ = type; }
  int PictureType() const { return pictureType_; }

  // ---- columns and rows ------------------------------------------------------
  int ColWidth(int col) const;
  void SetColWidth(int col, int twips);
  // The column's alignment (from FormatString); none: General.
  std::optional<CellAlign> ColAlignment(int col) const;
  int RowHeightMin() const { return rowHeightMin_; }
  void SetRowHeightMin(int twips);
  // Columns sized by their header text widen to their widest text.
  bool FitToText() const { return fitToText_; }
  void SetFitToText(bool on);

  // ---- merging -----------------------------------------------------------------
  bool MergeCol(int col) const;
  void SetMergeCol(int col, bool merge);
  // The runs of two rows or more the column is drawn with; none while its
  // merging is off.
  std::vector<MergeRun> MergeRuns(int col) const;

  // ---- behaviour and look ------------------------------------------------------
  UserResizing AllowUserResizing() const { return resizing_; }
  void SetAllowUserResizing(UserResizing r) { resizing_ = r; }
  SelectionMode GetSelectionMode() const { return selection_; }
  void SetSelectionMode(SelectionMode m);
  // Whether the current row is highlighted (with SelectionMode::ByRow).
  bool HighLight() const { return highlight_; }
  void SetHighLight(bool on);
  const GridColors& Colors() const { return colors_; }
  void SetColors(const GridColors& colors);

  void Clear();

  // ---- drawing -----------------------------------------------------------------
  void SetRedraw(bool on);
  bool Redraw() const { return redraw_; }
  void SetListener(std::function<void(GridChange)> changed) { changed_ = std::move(changed); }

 private:
  void Reshape(int rows, int cols);
  GridCell& At(int row, int col) { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }
  // Changes the current cell, when there is one.
  template <typename F>
  void EditCurrent(F edit, GridChange change = GridChange::Look) {
    if (!IsCell(row_, col_)) return;
    edit(At(row_, col_));
    Changed(change);
  }
  void Changed(GridChange change = GridChange::Cells);

  int rows_ = 0, cols_ = 0;
  int fixedRows_ = 1, fixedCols_ = 1;
  int row_ = 1, col_ = 1;
  std::vector<GridCell> cells_;
  std::vector<int> widths_;
  std::vector<std::optional<CellAlign>> colAlign_;
  std::vector<bool> merge_;
  std::string format_;
  int rowHeightMin_ = 0;
  int pictureType_ = 0;
  UserResizing resizing_ = UserResizing::None;
  SelectionMode selection_ = SelectionMode::Free;
  bool highlight_ = true;
  bool fitToText_ = false;
  GridColors colors_;
  bool redraw_ = true;
  std::function<void(GridChange)> changed_;
};

}  // namespace ostrel
