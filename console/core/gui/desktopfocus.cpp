// Asking for the keyboard, and asking again as a pager.
#include "console/core/gui/desktopfocus.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "console/core/gui/x11desktop.h"

namespace ostrel {
namespace {

// Long enough for the window manager to have answered the first request
// (or given the keyboard elsewhere by its own rules); short enough that the
// user's first keys land in the window.
constexpr int kAnswerMs = 150;
// How long the window manager's own choice is watched for afterwards:
// xfwm4 gives a closed dialog's keyboard to the main window a moment after
// the opener has had it back, later still on a busy machine.
constexpr int kWatchMs = 1500;

bool Over(const QWindow* window, const QWindow* base) {
  for (const QWindow* w = window; w; w = w->transientParent())
    if (w == base) return true;
  return false;
}

// Lives a moment beside the window that was to have the keyboard: asks the
// window manager as a pager when the window does not have it by then, or
// when the window manager gives it to another of the console's windows
// meanwhile (not to one that opens over this one, nor to another program),
// once. A click or a key of the user's ends the watch: where the user
// takes the keyboard is theirs.
class KeyboardWatch final : public QObject {
 public:
  explicit KeyboardWatch(QWidget& window) : QObject(&window), window_(window) {
    QTimer::singleShot(kAnswerMs, this, [this] { AskAsPager(); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
      // The user's click that moved it arrives a moment after the change.
      if (now && !Over(now, window_.windowHandle())) QTimer::singleShot(kAnswerMs, this, [this] { AskAsPager(); });
    });
    qGuiApp->installEventFilter(this);
    QTimer::singleShot(kWatchMs, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::NonClientAreaMouseButtonPress)
      user_ = true;
    return false;
  }

 private:
  void AskAsPager() {
    if (asked_ || user_ || !window_.isVisible() || window_.isMinimized()) return;
    xcb_connection_t* c = x11::Connection();
    if (!c) return;
    const xcb_window_t id = x11::WindowOf(window_);
    // Qt gives a tool window the X focus itself, past the window manager,
    // which may then go on taking another window for the active one
    // (xfwm4): the window has the keyboard once both say so.
    const xcb_window_t active = x11::ActiveWindow(c, x11::RootOf(c, id));
    if (window_.isActiveWindow() && (active == id || active == XCB_WINDOW_NONE)) return;
    asked_ = true;
    x11::AskToActivate(c, id);
  }

  QWidget& window_;
  bool asked_ = false;
  bool user_ = false;
};

}  // namespace

void TakeKeyboard(QWidget& window) {
  window.raise();
  window.activateWindow();
  new KeyboardWatch(window);
}

void GiveKeyboardBack(QWidget* over) {
  QWidget* back = over ? over->window() : nullptr;
  if (!back || !back->isVisible() || back->isMinimized()) return;
  back->activateWindow();
  new KeyboardWatch(*back);
}

}  // namespace ostrel
