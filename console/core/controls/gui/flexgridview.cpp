// The grid's drawing and pointing.
#include "console/core/controls/gui/flexgridview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "console/core/controls/artwork.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/controls/gui/qtconvert.h"

namespace ostrel {
namespace {

// Width used for a column whose set width is negative but not kWidthFromHeader.
constexpr int kDefaultColumnTwips = 960;
constexpr int kTextMargin = 3;
// Pixels either side of a column's right edge, within the fixed rows, that count as its resize
// handle.
constexpr int kResizeGrip = 3;

// General: left and vertically centred. (Report values such as " 4" or an
// address would otherwise sit at the far edge of a wide value column.)
Qt::Alignment ToQt(CellAlign a) {
  if (a == CellAlign::General) return Qt::AlignLeft | Qt::AlignVCenter;
  // Values 0 to 8 run three vertical steps per horizontal one: v / 3 picks left, centre or right,
  // and v % 3 picks top, centre or bottom. For example, 7 gives right and vertically centred;
  // anything out of range gives left and centred.
  const int v = static_cast<int>(a);
  const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  const Qt::Alignment vert[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
  if (v < 0 || v > 8) return Qt::AlignLeft | Qt::AlignVCenter;
  return h[v / 3] | vert[v % 3];
}

}  // namespace

// Each id is loaded once and cached, including a null pixmap when loading fails, so a failed id is
// not retried.
const QPixmap& FlexGridView::Picture(int id) const {
  auto it = pictures_.find(id);
  if (it == pictures_.end())
    it = pictures_.emplace(id, QPixmap::fromImage(LoadArtwork(static_cast<Artwork>(id)))).first;
  return it->second;
}

FlexGridView::FlexGridView(QWidget* parent) : QAbstractScrollArea(parent) {
  // A zero-interval single-shot timer runs once control returns to the event loop, so a burst of
  // cell changes costs one scroll bar update.
  relayout_.setSingleShot(true);
  relayout_.setInterval(0);
  connect(&relayout_, &QTimer::timeout, this, [this] { UpdateScrollBars(); });
  model_.SetListener([this](GridChange change) { OnModelChanged(change); });
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Sunken);
}

void FlexGridView::OnModelChanged(GridChange change) {
  // Only cell changes can alter widths or row counts, so only they mark the layout dirty; other
  // changes just repaint.
  if (change == GridChange::Cells) {
    dirty_ = true;
    if (!relayout_.isActive()) relayout_.start();
  }
  viewport()->update();
}

int FlexGridView::Px(int twips, bool horizontal) const {
  const int dpi = horizontal ? logicalDpiX() : logicalDpiY();
  // The product is taken in long long so large twips times dpi cannot overflow; division
  // truncates.
  return static_cast<int>(static_cast<long long>(twips) * dpi / kTwipsPerInch);
}

// A column's width in pixels: as set, the default, or its header's (and,
// fitting its texts, its widest text's).
int FlexGridView::ColumnWidthFor(int col, const QFontMetrics& normal, const QFontMetrics& bold) const {
  const int twips = model_.ColWidth(col);
  if (twips >= 0) return Px(twips, true);
  // Negative widths other than kWidthFromHeader fall back to the default width.
  if (twips != kWidthFromHeader) return Px(kDefaultColumnTwips, true);
  auto textWidth = [&](int row) {
    const GridCell& cell = model_.Cell(row, col);
    return cell.text.empty() ? 0 : (cell.fontBold ? bold : normal).horizontalAdvance(FromUtf8(cell.text));
  };
  // Row 0 is the header; with FitToText set, every row's text is measured as well.
  int w = textWidth(0);
  if (model_.FitToText())
    for (int r = 1; r < model_.Rows(); ++r) w = std::max(w, textWidth(r));
  return w + 2 * kTextMargin;
}

// Rebuilds lazily: every geometry accessor calls it first, so a dirty flag set by a model change
// is honoured on the next query. colLeft_ holds running sums, so colLeft_[c] is column c's left
// edge in content coordinates and its last entry is the total width.
void FlexGridView::Layout() const {
  if (!dirty_) return;
  dirty_ = false;
  ++layoutPasses_;
  QFont boldFont = font();
  boldFont.setBold(true);
  const QFontMetrics normal(font()), bold(boldFont);
  colLeft_.assign(static_cast<std::size_t>(model_.Cols()) + 1, 0);
  runs_.assign(static_cast<std::size_t>(model_.Cols()), {});
  for (int c = 0; c < model_.Cols(); ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    // Negative widths are clamped to 0, so colLeft_ never decreases.
    colLeft_[i + 1] = colLeft_[i] + std::max(ColumnWidthFor(c, normal, bold), 0);
    runs_[i] = model_.MergeRuns(c);
  }
  // At least 1 pixel, so the divisions by rowHeight_ elsewhere are never by zero.
  rowHeight_ = std::max({normal.height() + 4, Px(model_.RowHeightMin(), false), 1});
}

int FlexGridView::ColumnWidthPx(int col) const {
  Layout();
  if (col < 0 || col >= model_.Cols()) return 0;
  return colLeft_[static_cast<std::size_t>(col) + 1] - colLeft_[static_cast<std::size_t>(col)];
}

int FlexGridView::RowHeightPx(int row) const {
  Layout();
  return row >= 0 && row < model_.Rows() ? rowHeight_ : 0;
}

// Fixed columns never scroll. col may equal Cols(), since colLeft_ has one more entry than there
// are columns.
int FlexGridView::ColX(int col) const {
  Layout();
  const int x = colLeft_[static_cast<std::size_t>(col)];
  return col < model_.FixedCols() ? x : x - horizontalScrollBar()->value();
}

int FlexGridView::RowY(int row) const {
  Layout();
  const long long y = static_cast<long long>(row) * rowHeight_;
  return static_cast<int>(row < model_.FixedRows() ? y : y - verticalScrollBar()->value());
}

// Binary search for the last run starting at or before row; runs must be sorted by first and must
// not overlap. With runs 2 to 4 and 7 to 9, row 3 gives 2 to 4, while row 5 falls after 4 and
// gives the single row 5 to 5.
MergeRun FlexGridView::RunOf(int row, int col) const {
  Layout();
  const std::vector<MergeRun>& runs = runs_[static_cast<std::size_t>(col)];
  auto after = std::upper_bound(runs.begin(), runs.end(), row, [](int r, const MergeRun& run) { return r < run.first; });
  if (after != runs.begin() && row <= std::prev(after)->last) return *std::prev(after);
  return {row, row};
}

// Turns a pixel span into the half-open row range it meets, bounded to [from, to). With rowHeight_
// 20, scroll 50 and a span from 20 to 99, the range runs from row 3 (70 / 20) to row 8 (149 / 20 +
// 1), so rows 3 to 7 are returned.
std::pair<int, int> FlexGridView::RowsBetween(int from, int to, int top, int bottom) const {
  Layout();
  if (from >= to || bottom < top) return {from, from};
  // The scroll offset applies only when the range starts among the scrolling rows.
  const long long offset = from < model_.FixedRows() ? 0 : verticalScrollBar()->value();
  const long long first = std::max<long long>(from, (top + offset) / rowHeight_);
  const long long last = std::min<long long>(to, (bottom + offset) / rowHeight_ + 1);
  // Never returns an end before the start.
  return {static_cast<int>(first), static_cast<int>(std::max(first, last))};
}

QRect FlexGridView::CellRect(int row, int col) const {
  // A position that is not a cell gives a null rect; a merged cell's rect starts at its run's
  // first row and covers the whole run.
  if (!model_.IsCell(row, col)) return {};
  const MergeRun run = RunOf(row, col);
  return QRect(ColX(col), RowY(run.first), ColumnWidthPx(col), (run.last - run.first + 1) * rowHeight_);
}

void FlexGridView::UpdateScrollBars() {
  Layout();
  // Stops any pending batch, since its work is being done now.
  relayout_.stop();
  const int fixedW = colLeft_[static_cast<std::size_t>(model_.FixedCols())];
  const long long fixedH = static_cast<long long>(model_.FixedRows()) * rowHeight_;
  const long long height = static_cast<long long>(model_.Rows()) * rowHeight_ - fixedH;
  const int width = colLeft_.back() - fixedW;
  // fixedH is clamped before narrowing to int.
  const QSize room = viewport()->size() - QSize(fixedW, static_cast<int>(std::min<long long>(fixedH, INT_MAX)));
  // The scrolling range is whatever content exceeds the room left after the fixed parts: a 500
  // pixel width with 300 pixels of room scrolls 0 to 200.
  horizontalScrollBar()->setRange(0, std::max(0, width - room.width()));
  horizontalScrollBar()->setPageStep(std::max(1, room.width()));
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(height - room.height(), 0, INT_MAX)));
  verticalScrollBar()->setPageStep(std::max(1, room.height()));
  verticalScrollBar()->setSingleStep(rowHeight_);
}

QSize FlexGridView::sizeHint() const {
  Layout();
  const long long height = static_cast<long long>(model_.Rows()) * rowHeight_;
  // Full content plus the frame on each side, with the height capped at QWIDGETSIZE_MAX.
  return QSize(colLeft_.back(), static_cast<int>(std::min<long long>(height, QWIDGETSIZE_MAX))) +
         QSize(2 * frameWidth(), 2 * frameWidth());
}

void FlexGridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// ColX and RowY read the scroll bars directly, so scrolling only needs a full repaint.
void FlexGridView::scrollContentsBy(int, int) { viewport()->update(); }

void FlexGridView::PaintCell(QPainter& p, QRect rect, int row, int col) const {
  const GridCell& cell = model_.Cell(row, col);
  const GridColors& colors = model_.Colors();
  const bool fixed = row < model_.FixedRows() || col < model_.FixedCols();
  // Only by-row selection with highlighting on marks a cell selected; it then covers the whole
  // current row.
  const bool selected = !fixed && model_.HighLight() && model_.GetSelectionMode() == SelectionMode::ByRow &&
                        row == model_.Row();
  ColorRef back = fixed ? colors.backColorFixed : colors.backColor;
  ColorRef fore = fixed ? colors.foreColorFixed : colors.foreColor;
  // Priority runs from area colours to the cell's own colours, and selection overrides both.
  if (cell.backColor) back = *cell.backColor;
  if (cell.foreColor) fore = *cell.foreColor;
  if (selected) back = colors.backColorSel, fore = colors.foreColorSel;
  p.fillRect(rect, ToQColor(back));
  // Grid lines on the right and bottom edges; fixed cells look raised.
  if (fixed) {
    p.setPen(ToQColor(kSysButtonHighlight));
    p.drawLine(rect.topLeft(), rect.topRight());
    p.drawLine(rect.topLeft(), rect.bottomLeft());
    p.setPen(ToQColor(kSysButtonShadow));
  } else {
    p.setPen(ToQColor(colors.gridColor));
  }
  // Each cell draws only its right and bottom lines; its left and top come from the neighbouring
  // cells.
  p.drawLine(rect.topRight(), rect.bottomRight());
  p.drawLine(rect.bottomLeft(), rect.bottomRight());

  QRect inner = rect.adjusted(kTextMargin, 1, -kTextMargin, -1);
  if (cell.picture != kNoPicture) {
    const QPixmap& pic = Picture(cell.picture);
    if (!pic.isNull()) {
      QRect at = QStyle::alignedRect(Qt::LeftToRight, ToQt(cell.pictureAlignment), pic.size(), inner);
      p.drawPixmap(at.topLeft(), pic);
    }
  }
  if (!cell.text.empty()) {
    CellAlign align = cell.alignment.value_or(model_.ColAlignment(col).value_or(CellAlign::General));
    p.setPen(ToQColor(fore));
    QFont font = p.font();
    font.setBold(cell.fontBold);
    p.setFont(font);
    // Plain text: report texts come from other machines.
    p.drawText(inner, static_cast<int>(ToQt(align) | Qt::TextSingleLine), FromUtf8(cell.text));
  }
  // The dotted focus box marks the current cell only while it is unfixed and not already shown by
  // row selection.
  if (!fixed && hasFocus() && row == model_.Row() && col == model_.Col() && !selected) {
    QPen dots(ToQColor(0x000000));
    dots.setStyle(Qt::DotLine);
    p.setPen(dots);
    p.drawRect(rect.adjusted(1, 1, -2, -2));
  }
}

// Draws the rows and columns of one area (fixed or scrolling) inside the
// clip, visiting only the rows the clip meets; a merged run is drawn once,
// over all its rows.
void FlexGridView::PaintArea(QPainter& p, QRect clip, int rowFrom, int rowTo, int colFrom, int colTo) const {
  if (clip.isEmpty()) return;
  p.save();
  p.setClipRect(clip);
  const auto [firstRow, endRow] = RowsBetween(rowFrom, rowTo, clip.top(), clip.bottom());
  for (int c = colFrom; c < colTo; ++c) {
    const int x = ColX(c), w = ColumnWidthPx(c);
    // Columns lying wholly outside the clip are skipped.
    if (x + w <= clip.left() || x >= clip.right() + 1) continue;
    for (int r = firstRow; r < endRow; ++r) {
      const MergeRun run = RunOf(r, c);
      // A run that began above the first visible row is still drawn from its first row, and the
      // clip trims it.
      const int top = RowY(run.first);
      PaintCell(p, QRect(x, top, w, (run.last - run.first + 1) * rowHeight_), run.first, c);
      ++cellsPainted_;
      // Skips the run's remaining rows so each merged run is painted once.
      r = std::max(r, run.last);
    }
  }
  p.restore();
}

void FlexGridView::paintEvent(QPaintEvent*) {
  // Qt delivers the paint a batch of changes asked for before the batch's
  // timer: the scroll bars follow the batch here first, or this paint would
  // scroll by the old rows (past the end of fewer rows: an empty grid).
  if (relayout_.isActive()) UpdateScrollBars();
  Layout();
  QPainter p(viewport());
  p.setFont(font());
  const QRect all = viewport()->rect();
  // The background colour shows beyond the last row and column.
  p.fillRect(all, ToQColor(model_.Colors().backColorBkg));
  const int fr = model_.FixedRows(), fc = model_.FixedCols(), rows = model_.Rows(), cols = model_.Cols();
  const int fixedW = colLeft_[static_cast<std::size_t>(fc)], fixedH = fr * rowHeight_;
  const QRect scrolling(fixedW, fixedH, all.width() - fixedW, all.height() - fixedH);
  // The scrolling area is painted first, then the fixed row band, the fixed column band and the
  // corner, so fixed cells cover anything scrolled beneath them.
  PaintArea(p, scrolling, fr, rows, fc, cols);
  PaintArea(p, QRect(fixedW, 0, all.width() - fixedW, fixedH), 0, fr, fc, cols);
  PaintArea(p, QRect(0, fixedH, fixedW, all.height() - fixedH), fr, rows, 0, fc);
  PaintArea(p, QRect(0, 0, fixedW, fixedH), 0, fr, 0, fc);
}

bool FlexGridView::CellAt(QPoint pt, int& row, int& col) const {
  Layout();
  row = col = -1;
  const int fixedW = colLeft_[static_cast<std::size_t>(model_.FixedCols())];
  for (int c = 0; c < model_.Cols(); ++c) {
    const int x = ColX(c);
    // A scrolling column counts only right of the fixed columns, so a column scrolled under them
    // is not hit.
    if (pt.x() >= x && pt.x() < x + ColumnWidthPx(c) && (c < model_.FixedCols() || pt.x() >= fixedW)) {
      col = c;
      break;
    }
  }
  const long long fixedH = static_cast<long long>(model_.FixedRows()) * rowHeight_;
  // A negative y finds no row; fixed rows are measured without the scroll offset.
  if (pt.y() >= 0) {
    const long long y = pt.y() < fixedH ? pt.y() : pt.y() + static_cast<long long>(verticalScrollBar()->value());
    if (y / rowHeight_ < model_.Rows()) row = static_cast<int>(y / rowHeight_);
  }
  return row >= 0 && col >= 0;
}

int FlexGridView::ResizeEdgeAt(QPoint pt) const {
  const UserResizing r = model_.AllowUserResizing();
  if (r != UserResizing::Columns && r != UserResizing::Both) return -1;
  Layout();
  // Only the fixed-row band offers resize handles; the first column whose right edge is within the
  // grip wins.
  if (pt.y() >= static_cast<long long>(model_.FixedRows()) * rowHeight_) return -1;
  for (int c = 0; c < model_.Cols(); ++c)
    if (std::abs(pt.x() - (ColX(c) + ColumnWidthPx(c))) <= kResizeGrip) return c;
  return -1;
}

void FlexGridView::mousePressEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  CellAt(pt, mouseRow_, mouseCol_);
  // Cleared so that a release clicks only after a left press on a scrolling cell.
  pressRow_ = pressCol_ = -1;
  if (event->button() != Qt::LeftButton) return;
  dragCol_ = ResizeEdgeAt(pt);
  if (dragCol_ >= 0) return;
  // Presses on fixed cells do not move the current cell.
  if (mouseRow_ >= model_.FixedRows() && mouseCol_ >= model_.FixedCols()) {
    pressRow_ = mouseRow_;
    pressCol_ = mouseCol_;
    model_.SetRow(mouseRow_);
    model_.SetCol(mouseCol_);
  }
}

void FlexGridView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  CellAt(pt, mouseRow_, mouseCol_);
  if (dragCol_ >= 0) {
    // The width is kept at 4 pixels or more and converted back to twips, so integer division may
    // lose part of a twip each move.
    const int px = std::max(4, pt.x() - ColX(dragCol_));
    model_.SetColWidth(dragCol_, px * kTwipsPerInch / std::max(1, logicalDpiX()));
    return;
  }
  viewport()->setCursor(ResizeEdgeAt(pt) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void FlexGridView::mouseReleaseEvent(QMouseEvent* event) {
  // Ending a resize drag never emits Click.
  if (dragCol_ >= 0) {
    dragCol_ = -1;
    return;
  }
  // Click is emitted only for the left release that follows a left press on a scrolling cell.
  if (event->button() == Qt::LeftButton && pressRow_ >= 0) {
    pressRow_ = pressCol_ = -1;
    emit Click();
  }
}

void FlexGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  CellAt(event->position().toPoint(), mouseRow_, mouseCol_);
  // DblClick fires for a left double click anywhere, fixed cells included, after the cell under
  // the pointer is recorded.
  if (event->button() == Qt::LeftButton) emit DblClick();
}

void FlexGridView::keyPressEvent(QKeyEvent* event) {
  // Arrow keys move by one cell; other keys go to the base class.
  int row = model_.Row(), col = model_.Col();
  switch (event->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  // Each axis moves only within the scrolling cells; a move past an edge is ignored for that axis.
  if (row >= model_.FixedRows() && row < model_.Rows()) model_.SetRow(row);
  if (col >= model_.FixedCols() && col < model_.Cols()) model_.SetCol(col);
}

}  // namespace ostrel
