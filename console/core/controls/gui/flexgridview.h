// FlexGridView: draws a GridModel and lets the user point at it. Fixed rows
// and columns stay in place while the rest scrolls; merged runs are drawn
// as one cell; the current cell has a focus frame and, in row selection
// with highlight on, its row is highlighted. A click on a cell that is not
// fixed makes it the current cell and then emits Click (on the release, as
// a button clicks); column boundaries in the fixed rows can be dragged when
// the model allows it. Twips become pixels with the screen's resolution.
//
// Cost. Every row has the same height, so a row's place is a product and
// the rows a paint visits are the visible ones, found without walking the
// others. The layout (column widths, merged runs) is made again only after
// changes that may move cells, and once for a whole batch of them: a
// change marks it stale and the next use, or a zero-time timer after the
// batch, makes it; the scroll bars follow at the batch's first paint or that
// timer, whichever comes first. Filling n rows therefore costs time in
// proportion to n, and painting or scrolling what is visible.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "console/core/controls/gridmodel.h"

namespace ostrel {

class FlexGridView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit FlexGridView(QWidget* parent = nullptr);

  GridModel& Model() { return model_; }
  const GridModel& Model() const { return model_; }

  // The cell under the mouse when it last moved or was pressed; -1 outside the cells.
  int MouseRow() const { return mouseRow_; }
  int MouseCol() const { return mouseCol_; }
  // Where a cell is drawn, in the viewport (a merged run's whole rectangle).
  QRect CellRect(int row, int col) const;
  int ColumnWidthPx(int col) const;
  int RowHeightPx(int row) const;

  QSize sizeHint() const override;

  // Work done, for tests of cost: layouts made, and cells drawn by paints.
  int LayoutPasses() const { return layoutPasses_; }
  long long CellsPainted() const { return cellsPainted_; }

 signals:
  void Click();
  void DblClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void OnModelChanged(GridChange change);
  void Layout() const;
  int ColumnWidthFor(int col, const QFontMetrics& normal, const QFontMetrics& bold) const;
  void UpdateScrollBars();
  int ColX(int col) const;  // viewport x of the column's left edge
  int RowY(int row) const;
  // The run of rows drawn as one cell that holds the row (the row alone when none).
  MergeRun RunOf(int row, int col) const;
  // The rows of [from, to) that meet the viewport's lines [top, bottom].
  std::pair<int, int> RowsBetween(int from, int to, int top, int bottom) const;
  // The cell at a viewport point; false outside the cells.
  bool CellAt(QPoint p, int& row, int& col) const;
  // The column whose right edge in a fixed row is at the point; -1 for none.
  int ResizeEdgeAt(QPoint p) const;
  void PaintArea(QPainter& painter, QRect clip, int rowFrom, int rowTo, int colFrom, int colTo) const;
  void PaintCell(QPainter& painter, QRect rect, int row, int col) const;
  int Px(int twips, bool horizontal) const;

  GridModel model_;
  // A picture id of the model is an Artwork value; each is decoded once.
  const QPixmap& Picture(int id) const;
  mutable std::map<int, QPixmap> pictures_;
  mutable bool dirty_ = true;
  mutable std::vector<int> colLeft_;  // content positions; one past the last is the total
  mutable int rowHeight_ = 1;
  mutable std::vector<std::vector<MergeRun>> runs_;  // per column, in row order
  mutable int layoutPasses_ = 0;
  mutable long long cellsPainted_ = 0;
  QTimer relayout_{this};  // the scroll bars, once after a batch of changes
  int mouseRow_ = -1, mouseCol_ = -1;
  int pressRow_ = -1, pressCol_ = -1;
  int dragCol_ = -1;
};

}  // namespace ostrel
