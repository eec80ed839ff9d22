// The note store's window factory, and where its new windows go.
#include "console/notes/gui/notewindows.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <algorithm>

#include "console/core/gui/desktopstacking.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notestore.h"

namespace ostrel {
namespace {

Rect ToRect(const QRect& r) { return Rect::At(r.x(), r.y(), r.width(), r.height()); }

// A child's place on the screen.
Rect OnScreen(const QWidget& w) { return ToRect(QRect(w.mapToGlobal(QPoint(0, 0)), w.size())); }

bool Shown(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

// What window managers' title bars take, at most.
constexpr int kTitleBarRoom = 32;

}  // namespace

NoteScene SceneOnTheScreen(const QWidget* mainWindow) {
  NoteScene scene;
  QScreen* screen = Shown(mainWindow) ? mainWindow->screen() : QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) scene.workArea = ToRect(screen->availableGeometry());
  if (const auto* main = qobject_cast<const QMainWindow*>(mainWindow); Shown(main)) {
    for (const QWidget* bar : main->findChildren<QMenuBar*>())
      if (bar->isVisible()) scene.keepClear.push_back(OnScreen(*bar));
    for (const QWidget* bar : main->findChildren<QToolBar*>())
      if (bar->isVisible()) scene.keepClear.push_back(OnScreen(*bar));
  } else if (main) {
    // Put away, it comes back maximized: its menus will stand along the
    // work area's top, below the window manager's title bar.
    int height = kTitleBarRoom;
    if (const QMenuBar* bar = main->menuBar()) height += bar->sizeHint().height();
    for (const QWidget* bar : main->findChildren<QToolBar*>()) height += bar->sizeHint().height();
    const Rect& area = scene.workArea;
    scene.keepClear.push_back({area.left, area.top, area.right, area.top + height});
  }
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (!Shown(w) || StandingOf(*w) != WindowStanding::Tool) continue;
    const Rect r = ToRect(w->frameGeometry());
    (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? scene.above : scene.notes).push_back(r);
  }
  return scene;
}

INoteWindow* CNoteWindows::Create(const std::optional<NoteRect>& at, int width, int height) {
  auto* window = new CNoteWnd(host_);
  window->Create(at ? at : PlaceFor(width, height), width, height);
  return window;
}

// Under Wayland a program cannot place its windows: the compositor does.
std::optional<NoteRect> CNoteWindows::PlaceFor(int width, int height) {
  if (QGuiApplication::platformName().startsWith("wayland")) return std::nullopt;
  const Size size{std::max(kMinNoteSize, width), std::max(kMinNoteSize, height)};
  const Point p = placement_.Place(size, SceneOnTheScreen(host_.mainWindow));
  return NoteRect{p.x, p.y, p.x + size.width, p.y + size.height};
}

}  // namespace ostrel
