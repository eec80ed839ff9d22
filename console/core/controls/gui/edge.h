// The one-pixel edges the controls draw round a rectangle: one colour along
// the top and left, another along the bottom and right (raised, sunken or
// invisible as the colours make it).
#pragma once

#include <QRect>

#include "console/core/colorref.h"

class QPainter;

namespace ostrel {

void DrawEdge(QPainter& p, const QRect& r, ColorRef topLeft, ColorRef bottomRight);

}  // namespace ostrel
