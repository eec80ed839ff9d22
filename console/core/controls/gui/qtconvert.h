// The controls' plain values to Qt's and back: points, sizes, rectangles,
// and the UTF-8 text the plain logic keeps.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

#include "console/core/controls/geometry.h"

namespace ostrel {

inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
inline Rect FromQRect(const QRect& r) { return Rect::At(r.x(), r.y(), r.width(), r.height()); }
inline QPoint ToQPoint(Point p) { return QPoint(p.x, p.y); }
inline Point FromQPoint(const QPoint& p) { return Point{p.x(), p.y()}; }
inline QSize ToQSize(Size s) { return QSize(s.width, s.height); }
inline Size FromQSize(const QSize& s) { return Size{s.width(), s.height()}; }
inline QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace ostrel
