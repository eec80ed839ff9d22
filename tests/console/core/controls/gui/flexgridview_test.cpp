// The grid's window on the offscreen screen: what filling, painting and
// scrolling cost as the rows grow (counted work, not time), merged runs that
// begin above the visible rows, and clicks on scrolled rows.
#include <QScrollBar>
#include <QTest>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/controls/gui/flexgridview.h"
#include "qtapp.h"

namespace ostrel {
namespace {

using testing::ProcessUntil;

// Watches the paints of the grid's viewport from its start. A wait sees as
// many paints as its turns of the event loop happen to hold, which depends
// on the build's speed: a fill that brings the scroll bar is painted, then
// painted again once Qt has shown the bar (through a call it queues). The
// fill's own paint is the first.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(FlexGridView& grid) : grid_(grid) { grid_.viewport()->installEventFilter(this); }
  ~PaintWatch() override { grid_.viewport()->removeEventFilter(this); }
  bool Painted() const { return !starts_.empty(); }
  long long FirstPaintCells() const {
    return (starts_.size() > 1 ? starts_[1] : grid_.CellsPainted()) - starts_.front();
  }

 protected:
  // Installed after the scroll area's own filter, so it sees a paint first.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) starts_.push_back(grid_.CellsPainted());
    return false;
  }

 private:
  FlexGridView& grid_;
  std::vector<long long> starts_;
};

// A grid as the report's pages make one: a header, then one row at a time,
// each cell written through the model as a page writer does.
struct Filled {
  int layouts = 0;
  long long cells = 0;  // drawn by the first paint after the fill
};

Filled FillAndPaint(FlexGridView& grid, int rows) {
  GridModel& g = grid.Model();
  g.Clear();
  g.SetFixedCols(0);
  g.SetFormatString("Name          |Version");
  g.SetRows(rows + 1);
  for (int r = 1; r <= rows; ++r) {
    g.SetTextMatrix(r, 0, "package-" + std::to_string(r));
    g.SetRow(r);
    g.SetCol(1);
    g.SetText("1." + std::to_string(r % 7));
    g.SetCellFontBold(r % 3 == 0);
  }
  const int layoutsBefore = grid.LayoutPasses();
  PaintWatch paints(grid);
  EXPECT_TRUE(ProcessUntil([&] { return paints.Painted(); }));
  return {grid.LayoutPasses() - layoutsBefore, paints.Painted() ? paints.FirstPaintCells() : 0};
}

// The application comes first: a base constructed before the grid member.
struct WithApp {
  WithApp() { testing::App(); }
};

class FlexGridViewTest : public ::testing::Test, WithApp {
 protected:
  void SetUp() override {
    grid.resize(400, 300);
    grid.Model().SetFitToText(true);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  }
  int VisibleRows() const { return grid.viewport()->height() / grid.RowHeightPx(1) + 2; }

  FlexGridView grid;
};

// A fill is laid out once however many cells it wrote, and a paint draws
// the visible rows, not every row: five times the rows, the same work. The
// paint after a fill already has the fill's scroll bars.
TEST_F(FlexGridViewTest, FillingLaysOutOnceAndPaintDrawsWhatIsVisible) {
  const Filled small = FillAndPaint(grid, 1000);
  const Filled large = FillAndPaint(grid, 5000);
  EXPECT_LE(small.layouts, 1);
  EXPECT_LE(large.layouts, 1);
  EXPECT_EQ(large.cells, small.cells);
  EXPECT_LE(large.cells, 2 * VisibleRows());
  EXPECT_FALSE(grid.findChild<QTimer*>() && grid.findChild<QTimer*>()->isActive());

  // The scroll bar reaches the last row, which is then drawn, alone with its neighbours.
  QScrollBar* bar = grid.verticalScrollBar();
  EXPECT_EQ(bar->maximum() + grid.viewport()->height() - grid.RowHeightPx(0), 5000 * grid.RowHeightPx(1));
  const long long before = grid.CellsPainted();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(ProcessUntil([&] { return grid.CellsPainted() > before; }));
  EXPECT_LE(grid.CellsPainted() - before, 2 * VisibleRows());
  EXPECT_LT(grid.CellRect(5000, 0).bottom(), grid.viewport()->height() + 1);

  // Moving the current cell, or colouring it, does not lay the grid out again.
  const int layouts = grid.LayoutPasses();
  grid.Model().SetRow(4000);
  grid.Model().SetCellForeColor(0x0000FF);
  grid.CellRect(4000, 1);
  EXPECT_EQ(grid.LayoutPasses(), layouts);

  // Fewer rows while scrolled to the bottom: the fill's paint already
  // scrolls as its rows do, and draws the last of them, not an empty grid.
  const Filled fewer = FillAndPaint(grid, 100);
  const int wholeRows = (grid.viewport()->height() - grid.RowHeightPx(0)) / grid.RowHeightPx(1);
  EXPECT_GE(fewer.cells, 2 * wholeRows);
}

// The widest text sizes a column fitted to its texts; bold text is wider.
TEST_F(FlexGridViewTest, ColumnsFittedToTheirTextsHoldTheWidest) {
  FillAndPaint(grid, 30);
  GridModel& g = grid.Model();
  const QString longest = QStringLiteral("a much longer package name than the header");
  g.SetTextMatrix(12, 0, longest.toStdString());
  EXPECT_GE(grid.ColumnWidthPx(0), grid.fontMetrics().horizontalAdvance(longest) + 6);
  QFont bold = grid.font();
  bold.setBold(true);
  g.SetRow(12);
  g.SetCol(0);
  g.SetCellFontBold(true);
  EXPECT_GE(grid.ColumnWidthPx(0), QFontMetrics(bold).horizontalAdvance(longest) + 6);
  // Without fitting, the header alone sizes it.
  g.SetFitToText(false);
  EXPECT_EQ(grid.ColumnWidthPx(0), grid.fontMetrics().horizontalAdvance("Name          ") + 6);
}

// A merged run that begins above the visible rows is drawn whole from its
// first row, and a click on a scrolled row finds that row.
TEST_F(FlexGridViewTest, MergedRunsAndClicksBelowTheFold) {
  GridModel& g = grid.Model();
  g.SetFormatString("Type|Name");
  g.SetRows(2001);
  for (int r = 1; r <= 2000; ++r) {
    g.SetTextMatrix(r, 0, "group " + std::to_string((r - 1) / 100));
    g.SetTextMatrix(r, 1, "item " + std::to_string(r));
  }
  g.SetMergeCol(0, true);
  const int h = grid.RowHeightPx(1);
  grid.verticalScrollBar()->setMaximum(2000 * h);
  grid.verticalScrollBar()->setValue(1050 * h);  // row 1051 at the top, inside the run 1001..1100
  const QRect run = grid.CellRect(1060, 0);
  EXPECT_EQ(run, grid.CellRect(1001, 0));
  EXPECT_EQ(run.height(), 100 * h);
  EXPECT_LT(run.top(), 0);
  EXPECT_EQ(grid.CellRect(1060, 1).height(), h);

  int clicks = 0;
  QObject::connect(&grid, &FlexGridView::Click, [&] { ++clicks; });
  const QPoint at = grid.CellRect(1060, 1).center();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(g.Row(), 1060);
  EXPECT_EQ(g.Col(), 1);
  // The header row does not scroll: a click there is on the header.
  QTest::mouseMove(grid.viewport(), grid.CellRect(0, 1).center());
  EXPECT_EQ(grid.MouseRow(), 0);
}

}  // namespace
}  // namespace ostrel
