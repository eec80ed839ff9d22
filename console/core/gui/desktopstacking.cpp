// The window hints that keep the console's windows in their places.
#include "console/core/gui/desktopstacking.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/core/gui/x11desktop.h"

namespace ostrel {
namespace {

bool toolsApart = false;

using x11::ActiveWindow;
using x11::Atom;
using x11::RootOf;

// Before the window maps: the window manager reads the state when it takes
// the window on, and Qt keeps the states it does not set itself.
void SkipTaskbar(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t netWmState = Atom(c, "_NET_WM_STATE");
  std::vector<xcb_atom_t> states;
  if (xcb_get_property_reply_t* reply =
          xcb_get_property_reply(c, xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr)) {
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

// The window manager's name, as it gives it on its check window.
std::string WindowManagerName(xcb_connection_t* c, xcb_window_t root) {
  auto read = [c](xcb_window_t w, const char* name, xcb_atom_t type) {
    std::string value;
    if (xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, Atom(c, name), type, 0, 64), nullptr)) {
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
    return value;
  };
  const std::string check = read(root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  if (check.size() != sizeof(xcb_window_t)) return {};
  xcb_window_t wm = 0;
  std::memcpy(&wm, check.data(), sizeof wm);
  return read(wm, "_NET_WM_NAME", Atom(c, "UTF8_STRING"));
}

// fluxbox takes a window transient for the root window as transient for
// nothing (it knows no window group), and has ways of its own with
// transient windows (below).
bool UnderFluxbox(xcb_connection_t* c, xcb_window_t window) {
  return WindowManagerName(c, RootOf(c, window)) == "Fluxbox";
}

void SetTransientHint(xcb_connection_t* c, xcb_window_t window, xcb_window_t target) {
  if (target == XCB_WINDOW_NONE) {
    xcb_delete_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
  } else {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &target);
  }
  xcb_flush(c);
}

bool IsDialog(const QWidget* window) { return qobject_cast<const QDialog*>(window) != nullptr; }
bool Shown(const QWidget* window) { return window && window->isVisible() && !window->isMinimized(); }
bool ConsoleActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

QPointer<QWidget> mainWindow;

// What a tool window stands above under fluxbox: the main window while it
// is shown; nothing while the tool windows stand apart. fluxbox keeps a
// window and those transient for it in one layer, so that one that stays
// on top would take the main window along: it stands alone.
QWidget* ToolOwnerUnderFluxbox(const QWidget& tool) {
  const bool onTop = tool.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  return !toolsApart && !onTop && Shown(mainWindow) ? mainWindow.data() : nullptr;
}

// What a tool window is transient for: the group, or under fluxbox its
// owner there; nothing while the tool windows stand apart.
xcb_window_t ToolParent(xcb_connection_t* c, QWidget& tool) {
  const xcb_window_t id = x11::WindowOf(tool);
  if (toolsApart) return XCB_WINDOW_NONE;
  if (!UnderFluxbox(c, id)) return RootOf(c, id);
  QWidget* owner = ToolOwnerUnderFluxbox(tool);
  return owner ? x11::WindowOf(*owner) : xcb_window_t{XCB_WINDOW_NONE};
}

std::vector<QWidget*> ShownWindows(WindowStanding standing);

void HintToolWindows() {
  xcb_connection_t* c = x11::Connection();
  if (!c) return;
  for (QWidget* tool : ShownWindows(WindowStanding::Tool))
    SetTransientHint(c, x11::WindowOf(*tool), ToolParent(c, *tool));
}

void StandDialog(QWidget& dialog, bool consoleActive);

// Dialogs stay on top while the console has the keyboard, and only then.
void FollowTheKeyboard() {
  static bool following = false;
  if (std::exchange(following, true)) return;
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
    for (QWidget* dialog : ShownWindows(WindowStanding::Dialog)) StandDialog(*dialog, state == Qt::ApplicationActive);
  });
}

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

  // A dialog while the console has the keyboard: on top, in front of its
  // layer (the window manager may have put it back under the notes that
  // stay on top), and for a dialog over a window of the console transient
  // for the group. While another program has it: back among ordinary
  // windows, just below that program's window, and transient for its
  // opener only, since xfwm4 keeps a group's transients above every window
  // of the group, notes on top included, and IceWM keeps them on top.
  // Under fluxbox, where a dialog stands apart, only the layer changes.
  // Nothing before its hints are set, once it has mapped.
  void Stand(bool consoleActive) {
    if (!hintsSet_) return;
    xcb_connection_t* c = x11::Connection();
    const xcb_window_t id = c ? x11::WindowOf(window_) : xcb_window_t{XCB_WINDOW_NONE};
    const bool forGroup = c && Hints().transientForGroup && !UnderFluxbox(c, id);
    const QWindow* opener = window_.windowHandle()->transientParent();
    if (forGroup && !consoleActive && opener) SetTransientHint(c, id, static_cast<xcb_window_t>(opener->winId()));
    SetStaysOnTop(window_, consoleActive);
    if (!c) return;
    if (forGroup && consoleActive) SetTransientHint(c, id, RootOf(c, id));
    // Asked again as a pager asks, and in the older form that IceWM obeys
    // for a modal dialog while a note of the group stays on top.
    x11::AskForState(c, id, consoleActive, "_NET_WM_STATE_ABOVE");
    x11::AskForOnTopLayer(c, id, consoleActive);
    if (consoleActive) {
      x11::AskToRestack(c, id, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
    } else if (const xcb_window_t active = ActiveWindow(c, RootOf(c, id)); active != XCB_WINDOW_NONE) {
      x11::AskToRestack(c, id, active, XCB_STACK_MODE_BELOW);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    switch (event->type()) {
      case QEvent::Show: OnShow(); break;
      case QEvent::Hide:
        if (standing_ == WindowStanding::Main) HintToolWindows();
        break;
      case QEvent::WindowStateChange: OnStateChange(); break;
      default: break;
    }
    return false;
  }

 private:
  // The Show event comes while the native window exists and is not mapped yet.
  void OnShow() {
    if (standing_ == WindowStanding::Dialog) SetStaysOnTop(window_, ConsoleActive());
    xcb_connection_t* c = x11::Connection();
    const StackingHints hints = Hints();
    hintsSet_ = !c || !window_.isWindow() || !hints.transientForGroup;
    if (!c || !window_.isWindow()) return;
    const xcb_window_t id = x11::WindowOf(window_);
    if (hints.skipTaskbar) SkipTaskbar(c, id);
    if (standing_ == WindowStanding::Main) QTimer::singleShot(0, this, [] { HintToolWindows(); });
    if (!hints.transientForGroup) return;
    QWindow* qtParent = window_.windowHandle()->transientParent();
    if (UnderFluxbox(c, id)) NameParentForFluxbox();
    QPointer<QWidget> window(&window_);
    QPointer<QWindow> qtOwn(qtParent);
    QTimer::singleShot(0, this, [this, window, qtOwn] {
      xcb_connection_t* x = x11::Connection();
      if (!x || !window || !window->isVisible()) return;
      // Taken now: Qt makes the window anew as it shows when its
      // stay-on-top flag changed while it was hidden. Qt named a transient
      // parent as it mapped the window.
      const xcb_window_t id = x11::WindowOf(*window);
      hintsSet_ = true;
      if (standing_ == WindowStanding::Tool) {
        window->windowHandle()->setTransientParent(qtOwn);
        SetTransientHint(x, id, ToolParent(x, *window));
        return;
      }
      SetTransientHint(x, id, RootOf(x, id));
      Stand(ConsoleActive());
    });
  }

  // fluxbox reads the transient hint for good as it takes a window on: a
  // change soon after may come before it listens for changes and be lost.
  // It also keeps a window and those transient for it in one layer, so
  // that putting the one on top takes the others along. So the window Qt
  // names as it maps is the one fluxbox is to read: a tool window's owner
  // there (its own transient parent is put back once it is mapped), and
  // for a dialog a stand-in, a window never shown, which fluxbox does not
  // know, so that the dialog maps as a window of its own while Qt's
  // modality follows the stand-in to the window it stands for.
  void NameParentForFluxbox() {
    QWindow* handle = window_.windowHandle();
    if (standing_ == WindowStanding::Tool) {
      QWidget* owner = ToolOwnerUnderFluxbox(window_);
      handle->setTransientParent(owner ? owner->windowHandle() : nullptr);
      return;
    }
    QWindow* parent = handle->transientParent();
    if (!parent || parent == standIn_.get()) return;
    if (!standIn_) standIn_ = std::make_unique<QWindow>();
    standIn_->setTransientParent(parent);
    standIn_->create();
    handle->setTransientParent(standIn_.get());
  }

  void OnStateChange() {
    // Some window managers (xfwm4) minimise an application's utility
    // windows with its main window whatever their hints: while the main
    // window is down, a tool window comes back.
    if (standing_ == WindowStanding::Tool && toolsApart && window_.isMinimized())
      QTimer::singleShot(0, &window_, [window = &window_] { window->showNormal(); });
    if (standing_ == WindowStanding::Main) SetToolWindowsApart(window_.isMinimized());
  }

  QWidget& window_;
  WindowStanding standing_;
  bool hintsSet_ = false;
  std::unique_ptr<QWindow> standIn_;
};

StandingKeeper* KeeperOf(const QWidget& window) {
  return window.findChild<StandingKeeper*>(QStringLiteral("ostrel-standing"), Qt::FindDirectChildrenOnly);
}

void StandDialog(QWidget& dialog, bool consoleActive) {
  if (StandingKeeper* keeper = KeeperOf(dialog)) keeper->Stand(consoleActive);
}

void Stand(QWidget& window, WindowStanding standing) {
  if (StandingKeeper* keeper = KeeperOf(window)) {
    if (keeper->Standing() == standing) return;
    delete keeper;
  }
  new StandingKeeper(window, standing);
}

std::vector<QWidget*> ShownWindows(WindowStanding standing) {
  std::vector<QWidget*> shown;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && StandingOf(*window) == standing) shown.push_back(window);
  return shown;
}

}  // namespace

StackingHints HintsFor(WindowStanding standing, bool overDialog) {
  switch (standing) {
    case WindowStanding::Tool: return {true, true, false};
    case WindowStanding::Dialog: return {!overDialog, false, true};
    case WindowStanding::Main:
    case WindowStanding::Ordinary: break;
  }
  return {};
}

void StandAsMain(QWidget& window) {
  mainWindow = &window;
  Stand(window, WindowStanding::Main);
}

void StandAsTool(QWidget& window) { Stand(window, WindowStanding::Tool); }

void StandAsDialog(QWidget& window) {
  SetStaysOnTop(window, true);
  Stand(window, WindowStanding::Dialog);
  FollowTheKeyboard();
}

WindowStanding StandingOf(const QWidget& window) {
  StandingKeeper* keeper = KeeperOf(window);
  return keeper ? keeper->Standing() : WindowStanding::Ordinary;
}

void SetStaysOnTop(QWidget& window, bool on) {
  if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  // Before it has a native window; setting the flags of one that has would
  // make it anew (and hide it when shown).
  if (!window.windowHandle()) {
    window.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    return;
  }
  // A tool window leaves the main window's family (fluxbox) before it goes
  // on top, and joins it again once it is back among the others.
  xcb_connection_t* c = x11::Connection();
  const bool tool = c && StandingOf(window) == WindowStanding::Tool;
  if (tool && on) SetTransientHint(c, x11::WindowOf(window), XCB_WINDOW_NONE);
  Qt::WindowFlags flags = window.windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on);
  window.overrideWindowFlags(flags);
  if (window.windowHandle()) window.windowHandle()->setFlags(flags);
  if (tool) SetTransientHint(c, x11::WindowOf(window), ToolParent(c, window));
}

void BringToFront(QWidget& window) {
  window.raise();
  xcb_connection_t* c = x11::Connection();
  if (!c) return;
  const xcb_window_t id = x11::WindowOf(window);
  if (!UnderFluxbox(c, id) || StandingOf(window) != WindowStanding::Tool) {
    x11::AskToRestack(c, id, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
    return;
  }
  // fluxbox raises no window but the one with the keyboard and those of
  // its family. A tool window put on top and back again, on its own, stays
  // in front of the ordinary windows; then it rejoins the main window.
  SetTransientHint(c, id, XCB_WINDOW_NONE);
  x11::AskForState(c, id, true, "_NET_WM_STATE_ABOVE");
  x11::AskForState(c, id, false, "_NET_WM_STATE_ABOVE");
  SetTransientHint(c, id, ToolParent(c, window));
}

void SetToolWindowsApart(bool apart) {
  if (toolsApart == apart) return;
  toolsApart = apart;
  HintToolWindows();
  if (apart)
    for (QWidget* window : ShownWindows(WindowStanding::Tool))
      if (window->isMinimized()) window->showNormal();
}

bool ToolWindowsApart() { return toolsApart; }

std::optional<QRect> PlacedGeometry(const QWidget& window) {
  xcb_connection_t* c = x11::Connection();
  if (!c || !window.isVisible() || !window.isWindow() || !window.testAttribute(Qt::WA_WState_Created) ||
      !window.windowHandle())
    return std::nullopt;
  // The QWindow's: Qt makes a new X window, unknown to the widget, when a
  // hidden window's stay-on-top flag changes.
  const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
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
