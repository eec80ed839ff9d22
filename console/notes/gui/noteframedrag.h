// NoteFrameDrag: moving and sizing a note, a window without the window
// system's frame, by the frame and caption it draws itself. The window
// system moves and sizes it where it can; elsewhere the window follows the
// mouse from here, never smaller than the smallest note. Over the frame the
// cursor shows which way it sizes.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

class QMouseEvent;
class QWidget;

namespace ostrel {

class NoteFrameDrag {
 public:
  explicit NoteFrameDrag(QWidget& window) : window_(window) {}

  // The edges of the frame a point of the window grabs; none inside it.
  Qt::Edges EdgesAt(QPoint p) const;
  // A press on the frame: sizing by those edges.
  void PressOnFrame(Qt::Edges edges, QPoint at);
  // A press on the caption: the window moves once the mouse has moved far
  // enough to be a drag (a double click edits the title instead).
  void PressOnCaption(QPoint at);
  // The mouse moved; false when no drag was under way (the cursor then
  // shows the edges under it).
  bool Move(const QMouseEvent& event);
  void Release();

 private:
  void Start(Qt::Edges edges, QPoint from);

  QWidget& window_;
  // Where the caption was pressed, until the mouse moves the window.
  std::optional<QPoint> pressedAt_;
  // A move or resize by the mouse where the window system does not do it.
  std::optional<QPoint> dragFrom_;
  Qt::Edges dragEdges_;
  QRect dragStart_;
};

}  // namespace ostrel
