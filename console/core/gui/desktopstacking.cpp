// The window hints that keep the console's windows in their places.
#include "console/core/gui/desktopstacking.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

bool toolsApart = false;

xcb_connection_t* X11Connection() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  static std::map<std::string, xcb_atom_t> known;
  if (auto it = known.find(name); it != known.end()) return it->second;
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  if (atom != XCB_ATOM_NONE) known[name] = atom;
  return atom;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const xcb_window_t root = geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
  std::free(geometry);
  return root;
}

// Before the window maps: the window manager reads the state when it takes
// the window on, and Qt keeps the states it does not set itself.
void SkipTaskbar(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t netWmState = Atom(c, "_NET_WM_STATE");
  std::vector<xcb_atom_t> states;
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr)) {
    if (reply->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    if (std::find(states.begin(), states.end(), Atom(c, name)) == states.end()) states.push_back(Atom(c, name));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
}

// Qt names a transient parent of its own as it maps a window; this one is
// said once that is done, and window managers follow the change.
void TransientForGroup(xcb_connection_t* c, xcb_window_t window) {
  const xcb_window_t root = RootOf(c, window);
  if (root == XCB_WINDOW_NONE) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &root);
  xcb_flush(c);
}

void NoTransientHint(xcb_connection_t* c, xcb_window_t window) {
  xcb_delete_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
  xcb_flush(c);
}

bool IsDialog(const QWidget* window) { return qobject_cast<const QDialog*>(window) != nullptr; }

// Lives with its window and sets its hints whenever it shows.
class StandingKeeper final : public QObject {
 public:
  StandingKeeper(QWidget& window, WindowStanding standing) : QObject(&window), window_(window), standing_(standing) {
    setObjectName(QStringLiteral("ostrel-standing"));
    window.installEventFilter(this);
  }
  WindowStanding Standing() const { return standing_; }
  StackingHints Hints() const {
    const QWidget* parent = window_.parentWidget();
    return HintsFor(standing_, parent && IsDialog(parent->window()));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Show) OnShow();
    // Some window managers (xfwm4) minimise an application's utility
    // windows with its main window whatever their hints: while the main
    // window is down, a tool window comes back.
    if (event->type() == QEvent::WindowStateChange && standing_ == WindowStanding::Tool && toolsApart &&
        window_.isMinimized())
      QTimer::singleShot(0, &window_, [window = &window_] { window->showNormal(); });
    return false;
  }

 private:
  // The Show event comes while the native window exists and is not mapped yet.
  void OnShow() {
    xcb_connection_t* c = X11Connection();
    if (!c || !window_.isWindow()) return;
    const StackingHints hints = Hints();
    const auto id = static_cast<xcb_window_t>(window_.winId());
    if (hints.skipTaskbar) SkipTaskbar(c, id);
    if (!hints.transientForGroup) return;
    QPointer<QWidget> window(&window_);
    QTimer::singleShot(0, this, [this, window, id] {
      xcb_connection_t* x = X11Connection();
      if (!x || !window || !window->isVisible()) return;
      // Qt named its own transient parent as it mapped the window.
      if (standing_ == WindowStanding::Tool && toolsApart)
        NoTransientHint(x, id);
      else
        TransientForGroup(x, id);
    });
  }

  QWidget& window_;
  WindowStanding standing_;
};

StandingKeeper* KeeperOf(const QWidget& window) {
  return window.findChild<StandingKeeper*>(QStringLiteral("ostrel-standing"), Qt::FindDirectChildrenOnly);
}

void Stand(QWidget& window, WindowStanding standing) {
  if (StandingKeeper* keeper = KeeperOf(window)) {
    if (keeper->Standing() == standing) return;
    delete keeper;
  }
  new StandingKeeper(window, standing);
}

}  // namespace

StackingHints HintsFor(WindowStanding standing, bool overDialog) {
  switch (standing) {
    case WindowStanding::Tool: return {true, true, false};
    case WindowStanding::Dialog: return {!overDialog, false, true};
    case WindowStanding::Ordinary: break;
  }
  return {};
}

void StandAsTool(QWidget& window) { Stand(window, WindowStanding::Tool); }

void StandAsDialog(QWidget& window) {
  if (!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  Stand(window, WindowStanding::Dialog);
}

WindowStanding StandingOf(const QWidget& window) {
  StandingKeeper* keeper = KeeperOf(window);
  return keeper ? keeper->Standing() : WindowStanding::Ordinary;
}

void SetToolWindowsApart(bool apart) {
  if (toolsApart == apart) return;
  toolsApart = apart;
  xcb_connection_t* c = X11Connection();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (StandingOf(*window) != WindowStanding::Tool || !window->isVisible()) continue;
    if (c) {
      const auto id = static_cast<xcb_window_t>(window->winId());
      apart ? NoTransientHint(c, id) : TransientForGroup(c, id);
    }
    if (apart && window->isMinimized()) window->showNormal();
  }
}

bool ToolWindowsApart() { return toolsApart; }

std::optional<QRect> PlacedGeometry(const QWidget& window) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window.isVisible() || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
    return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = RootOf(c, id);
  if (root == XCB_WINDOW_NONE) return std::nullopt;
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
  if (!at) return std::nullopt;
  const qreal ratio = window.devicePixelRatioF();
  const QPoint place(qRound(at->dst_x / ratio), qRound(at->dst_y / ratio));
  std::free(at);
  return QRect(place, window.size());
}

}  // namespace ostrel
