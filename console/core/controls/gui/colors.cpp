// COLORREF values to screen colours.
#include "console/core/controls/gui/colors.h"

#include <QApplication>
#include <QPalette>

namespace ostrel {
namespace {

// Each system colour is read from the palette of the widget class it imitates; any other system
// colour falls back to the application palette's window colour.
QColor ThemeColor(ColorRef color) {
  switch (color) {
    case kSysMenu: return QApplication::palette("QMenu").color(QPalette::Window);
    case kSysButtonFace: return QApplication::palette("QPushButton").color(QPalette::Button);
    case kSysButtonShadow: return QApplication::palette("QPushButton").color(QPalette::Dark);
    case kSysButtonHighlight: return QApplication::palette("QPushButton").color(QPalette::Light);
    case kSysWindowFrame: return QApplication::palette("QPushButton").color(QPalette::ButtonText);
    default: return QApplication::palette().color(QPalette::Window);
  }
}

}  // namespace

QColor ToQColor(ColorRef color) {
  // Plain values are split into their channels and come out fully opaque.
  if (IsSystemColor(color)) return ThemeColor(color);
  return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// Alpha is dropped and the result is never a system colour, so a theme colour converted back
// becomes its current plain value.
ColorRef FromQColor(const QColor& color) { return MakeColorRef(color.red(), color.green(), color.blue()); }

}  // namespace ostrel
