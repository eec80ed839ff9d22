// The grid's data: its shape with the fixed rows and columns, TextArray's
// index, the current cell's formatting, FormatString, merged runs and Clear.
#include <gtest/gtest.h>

#include "console/core/controls/gridmodel.h"

namespace ostrel {
namespace {

TEST(GridModel, ShapeAndTextArrayIndex) {
  GridModel g;
  EXPECT_EQ(g.Rows(), 2);
  EXPECT_EQ(g.Cols(), 2);
  EXPECT_EQ(g.FixedRows(), 1);
  EXPECT_EQ(g.FixedCols(), 1);
  g.SetCols(3);
  g.SetRows(4);
  g.SetTextArray(2 * 3 + 1, "r2c1");
  EXPECT_EQ(g.TextMatrix(2, 1), "r2c1");
  g.SetTextArray(12, "outside");  // past the last cell: ignored
  EXPECT_EQ(g.TextArray(12), "");
  // Fewer columns keep the cells that stay at their row and column; the
  // index of a cell follows the new width.
  g.SetCols(2);
  EXPECT_EQ(g.TextMatrix(2, 1), "r2c1");
  EXPECT_EQ(g.TextArray(2 * 2 + 1), "r2c1");
  g.SetRows(1);
  EXPECT_EQ(g.FixedRows(), 1);
  g.SetRows(0);
  EXPECT_EQ(g.FixedRows(), 0);
  EXPECT_EQ(g.Row(), 0);
}

TEST(GridModel, TheCurrentCellCarriesTheFormatting) {
  GridModel g;
  g.SetRows(3);
  g.SetRow(2);
  g.SetCol(0);
  g.SetText("x");
  g.SetCellForeColor(0xFF0000);
  g.SetCellAlignment(CellAlign::RightCenter);
  g.SetCellPicture(7);
  g.SetRow(5);  // out of range: the current cell stays
  EXPECT_EQ(g.Row(), 2);
  const GridCell& c = g.Cell(2, 0);
  EXPECT_EQ(c.text, "x");
  EXPECT_EQ(c.foreColor, 0xFF0000u);
  EXPECT_EQ(c.alignment, CellAlign::RightCenter);
  EXPECT_EQ(c.picture, 7);
}

TEST(GridModel, FormatStringMakesTheColumnsAndHeaders) {
  GridModel g;
  g.SetFormatString("Type   |^Drive|>Size ");
  EXPECT_EQ(g.Cols(), 3);
  EXPECT_EQ(g.TextMatrix(0, 0), "Type   ");
  EXPECT_EQ(g.TextMatrix(0, 1), "Drive");
  EXPECT_EQ(g.ColAlignment(1), CellAlign::CenterCenter);
  EXPECT_EQ(g.ColAlignment(2), CellAlign::RightCenter);
  EXPECT_EQ(g.ColWidth(0), kWidthFromHeader);
  g.SetColWidth(0, 1520);
  EXPECT_EQ(g.ColWidth(0), 1520);
}

TEST(GridModel, MergedRunsOfEqualTextsAndClear) {
  GridModel g;
  g.SetCols(2);
  g.SetRows(8);
  const char* col0[] = {"Class", "Processor", "Processor", "Processor", "Memory", "", "", "Memory"};
  for (int r = 0; r < 8; ++r) g.SetTextMatrix(r, 0, col0[r]);
  EXPECT_TRUE(g.MergeRuns(0).empty());  // merging is off
  g.SetMergeCol(0, true);
  EXPECT_EQ(g.MergeRuns(0), (std::vector<MergeRun>{{1, 3}}));  // empty cells never join
  g.SetTextMatrix(6, 0, "Memory");
  EXPECT_EQ(g.MergeRuns(0), (std::vector<MergeRun>{{1, 3}, {6, 7}}));
  // A fixed row does not join the rows under it.
  g.SetTextMatrix(0, 0, "Processor");
  EXPECT_EQ(g.MergeRuns(0), (std::vector<MergeRun>{{1, 3}, {6, 7}}));

  int changes = 0;
  g.SetListener([&](GridChange) { ++changes; });
  g.SetCellForeColor(0xFF0000);
  g.Clear();
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(g.MergeCol(0));
  EXPECT_TRUE(g.MergeRuns(0).empty());
  EXPECT_EQ(g.TextMatrix(2, 0), "");
  EXPECT_EQ(g.Cell(g.Row(), g.Col()), GridCell{});
  EXPECT_EQ(g.Rows(), 8);  // the shape stays
}

TEST(GridModel, NoDrawingWhileRedrawIsOff) {
  GridModel g;
  std::vector<GridChange> changes;
  g.SetListener([&](GridChange c) { changes.push_back(c); });
  g.SetRedraw(false);
  g.SetRows(10);
  g.SetTextMatrix(1, 1, "a");
  EXPECT_TRUE(changes.empty());
  g.SetRedraw(true);
  EXPECT_EQ(changes, std::vector<GridChange>{GridChange::Cells});
}

// What a change tells the view decides whether it lays the grid out again:
// moving the current cell or colouring one must not, on a page of thousands.
TEST(GridModel, ChangesSayWhetherCellsMayHaveMoved) {
  GridModel g;
  g.SetRows(4);
  std::vector<GridChange> changes;
  g.SetListener([&](GridChange c) { changes.push_back(c); });
  g.SetRow(2);
  g.SetCol(1);
  g.SetCellForeColor(0xFF0000);
  g.SetCellPicture(3);
  g.SetSelectionMode(SelectionMode::ByRow);
  for (GridChange c : changes) EXPECT_EQ(c, GridChange::Look);
  const std::size_t looks = changes.size();
  g.SetText("wider");
  g.SetCellFontBold(true);
  g.SetColWidth(0, 100);
  g.SetFitToText(true);
  ASSERT_EQ(changes.size(), looks + 4);
  for (std::size_t i = looks; i < changes.size(); ++i) EXPECT_EQ(changes[i], GridChange::Cells);
}

}  // namespace
}  // namespace ostrel
