// Asking for the keyboard, and asking again as a pager.
#include "console/core/gui/desktopfocus.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "console/core/gui/x11desktop.h"

namespace ostrel {
namespace {

// Long enough for the window manager to have answered the first request
// (or given the keyboard elsewhere by its own rules); short enough that the
// user's first keys land in the window.
constexpr int kAnswerMs = 150;

void AskAgainIfRefused(QWidget& window) {
  QTimer::singleShot(kAnswerMs, &window, [w = QPointer<QWidget>(&window)] {
    if (!w || !w->isVisible() || w->isMinimized() || w->isActiveWindow()) return;
    xcb_connection_t* c = x11::Connection();
    if (!c) return;
    x11::AskToActivate(c, x11::WindowOf(*w));
  });
}

}  // namespace

void TakeKeyboard(QWidget& window) {
  window.raise();
  window.activateWindow();
  AskAgainIfRefused(window);
}

void GiveKeyboardBack(QWidget* over) {
  QWidget* back = over ? over->window() : nullptr;
  if (!back || !back->isVisible() || back->isMinimized()) return;
  back->activateWindow();
  AskAgainIfRefused(*back);
}

}  // namespace ostrel
