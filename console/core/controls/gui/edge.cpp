// Drawing an edge.
#include "console/core/controls/gui/edge.h"

#include <QPainter>

#include "console/core/controls/gui/colors.h"

namespace ostrel {

// The bottom and right lines are drawn last, so the top-right and bottom-left corner pixels take
// the dark colour; r.bottom() and r.right() are the last pixels inside r.
void DrawEdge(QPainter& p, const QRect& r, ColorRef topLeft, ColorRef bottomRight) {
  QColor light = ToQColor(topLeft), dark = ToQColor(bottomRight);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
}

}  // namespace ostrel
