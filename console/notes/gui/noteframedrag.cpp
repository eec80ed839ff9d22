// Moving and sizing a note by its own frame and caption.
#include "console/notes/gui/noteframedrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "console/notes/notecaption.h"
#include "console/notes/notestore.h"

namespace ostrel {
namespace {

constexpr CaptionMetrics M = kCaptionMetrics;
// The frame's corners take this much of each edge for sizing both ways.
constexpr int kCornerGrip = 12;

Qt::CursorShape CursorFor(Qt::Edges e) {
  // Matching corners share a diagonal cursor: top-left and bottom-right give the falling diagonal,
  // and top-right and bottom-left give the rising one.
  if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
  if (e == (Qt::TopEdge | Qt::RightEdge) || e == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
  if (e & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
  if (e & (Qt::TopEdge | Qt::BottomEdge)) return Qt::SizeVerCursor;
  return Qt::ArrowCursor;
}

// The rectangle after the mouse moved by `delta` dragging `edges`; the
// dragged edge is held back at the smallest size.
QRect Resized(QRect r, Qt::Edges edges, QPoint delta) {
  // Each dragged edge is clamped so the side stays at least kMinNoteSize long. For left 100 and
  // right 299, dragging left by +500 stops left at 300 - kMinNoteSize instead of 600.
  if (edges & Qt::LeftEdge) r.setLeft(std::min(r.left() + delta.x(), r.right() + 1 - kMinNoteSize));
  if (edges & Qt::RightEdge) r.setRight(std::max(r.right() + delta.x(), r.left() + kMinNoteSize - 1));
  if (edges & Qt::TopEdge) r.setTop(std::min(r.top() + delta.y(), r.bottom() + 1 - kMinNoteSize));
  if (edges & Qt::BottomEdge) r.setBottom(std::max(r.bottom() + delta.y(), r.top() + kMinNoteSize - 1));
  return r;
}

}  // namespace

Qt::Edges NoteFrameDrag::EdgesAt(QPoint p) const {
  const int width = window_.width(), height = window_.height();
  Qt::Edges e;
  // A point in the frame band counts as that edge. Within kCornerGrip of a side, the opposite band
  // also adds that side, so a point near the top-left in the top band grabs both top and left.
  const bool nearLeft = p.x() < kCornerGrip, nearRight = p.x() >= width - kCornerGrip;
  const bool nearTop = p.y() < kCornerGrip, nearBottom = p.y() >= height - kCornerGrip;
  if (p.x() < M.fx || (nearLeft && (p.y() < M.fy || p.y() >= height - M.fy))) e |= Qt::LeftEdge;
  if (p.x() >= width - M.fx || (nearRight && (p.y() < M.fy || p.y() >= height - M.fy))) e |= Qt::RightEdge;
  if (p.y() < M.fy || (nearTop && (p.x() < M.fx || p.x() >= width - M.fx))) e |= Qt::TopEdge;
  if (p.y() >= height - M.fy || (nearBottom && (p.x() < M.fx || p.x() >= width - M.fx))) e |= Qt::BottomEdge;
  return e;
}

void NoteFrameDrag::PressOnFrame(Qt::Edges edges, QPoint at) {
  QWindow* handle = window_.windowHandle();
  // When the window has no handle, or the platform refuses a system resize, the window follows the
  // mouse from here instead.
  if (!handle || !handle->startSystemResize(edges)) Start(edges, window_.mapToGlobal(at));
}

// A press on the caption only records where it happened. Move starts the move once the mouse has
// travelled the drag distance.
void NoteFrameDrag::PressOnCaption(QPoint at) { pressedAt_ = window_.mapToGlobal(at); }

void NoteFrameDrag::Start(Qt::Edges edges, QPoint from) {
  dragFrom_ = from;
  dragEdges_ = edges;
  // Move measures the total distance from this point against this starting geometry, so small
  // steps never add up to drift.
  dragStart_ = window_.geometry();
}

bool NoteFrameDrag::Move(const QMouseEvent& event) {
  const QPoint global = event.globalPosition().toPoint();
  // The left button must still be held. Clearing pressedAt_ starts the move just once.
  if (pressedAt_ && (event.buttons() & Qt::LeftButton) &&
      (global - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
    // Moved through the window system where it can.
    QPoint from = *std::exchange(pressedAt_, std::nullopt);
    QWindow* handle = window_.windowHandle();
    // A drag with no edges moves the window instead of sizing it.
    if (!handle || !handle->startSystemMove()) Start({}, from);
  }
  if (!dragFrom_) {
    // With no drag under way, including a move that the system took over, only the cursor follows
    // the edges under the mouse.
    window_.setCursor(CursorFor(EdgesAt(event.position().toPoint())));
    return false;
  }
  QPoint delta = global - *dragFrom_;
  // A window starting at x 100, dragged 10 pixels right, lands at 110.
  window_.setGeometry(dragEdges_ ? Resized(dragStart_, dragEdges_, delta) : dragStart_.translated(delta));
  return true;
}

void NoteFrameDrag::Release() {
  // dragEdges_ and dragStart_ stay as they are, but nothing reads them until the next Start.
  dragFrom_.reset();
  pressedAt_.reset();
}

}  // namespace ostrel
