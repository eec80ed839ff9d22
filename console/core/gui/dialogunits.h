// Places given in dialog units, the layout unit of the console's forms
// (a quarter of an 8-point face's average character width, an eighth of
// its height), as pixels; and the frame of the console's dialogs.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace ostrel {

// A caption with its close box; dialogs are neither minimised nor maximised.
// Some window managers (openbox) pass over the minimise and maximise bits
// and take maximising away only from a window they may not resize: a dialog
// of fixed size also says so by its size, its least size equal to its
// largest (its layout's QLayout::SetFixedSize), which every window manager
// reads.
inline constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// A part of a dialog of fixed size that comes and goes (a page behind
// another, a line shown for a while) keeps its place while hidden, so the
// dialog does not change size under the user.
inline void KeepPlaceWhenHidden(QWidget& part) {
  QSizePolicy policy = part.sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  part.setSizePolicy(policy);
}

inline constexpr double kDialogUnitX = 1.5, kDialogUnitY = 1.625;

inline QPoint DialogPoint(int x, int y) {
  return QPoint(static_cast<int>(x * kDialogUnitX), static_cast<int>(y * kDialogUnitY));
}
inline QSize DialogSize(int w, int h) {
  return QSize(static_cast<int>(w * kDialogUnitX), static_cast<int>(h * kDialogUnitY));
}
inline QRect DialogRect(int x, int y, int w, int h) { return QRect(DialogPoint(x, y), DialogSize(w, h)); }

}  // namespace ostrel
