// Where the console's own top-level windows stand on the desktop, said the
// way every EWMH window manager understands, never by raising windows after
// the fact.
//
// Notes and the history window are the console's tool windows: above its
// main window and every other ordinary window of the console whatever comes
// to the front, without a taskbar button, and left on the screen when the
// main window hides or minimises. They are utility windows transient for
// the console's whole window group (WM_TRANSIENT_FOR the root window, the
// form that openbox, IceWM, xfwm4, metacity and KWin all read as "the
// group"), not for one window, and skip the taskbar and pager. fluxbox
// reads no such group: there they are transient for the main window while
// it is shown, which keeps them above it.
//
// Dialogs and message boxes stand above the tool windows, those that stay on
// top included, and above no other program: they keep on top while the
// console has the keyboard and stand back among ordinary windows while
// another program has it. One over the main window or a note is transient
// for the group too, so that a click on it brings it back above a note
// clicked meanwhile. A dialog over another dialog stays transient for that
// one, which keeps it in front of it; so does every dialog under fluxbox.
//
// The hints are set on X11; elsewhere (Wayland, offscreen) only the Qt
// window flags apply and the compositor stacks the windows.
#pragma once

#include <QRect>
#include <optional>

class QWidget;

namespace ostrel {

enum class WindowStanding { Ordinary, Main, Tool, Dialog };

// What a window manager is told for a standing.
struct StackingHints {
  bool transientForGroup = false;  // WM_TRANSIENT_FOR the root window (see above for fluxbox)
  bool skipTaskbar = false;        // _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER
  bool above = false;              // stays on top while the console has the keyboard
};
// `overDialog`: the window's parent is a dialog or box.
StackingHints HintsFor(WindowStanding standing, bool overDialog);

// Marks a top-level window; its hints are set each time it shows. A
// dialog's stay-on-top flag is set here, before it shows, and follows the
// console's keyboard from then on; a tool window keeps on top as its own
// flags say (a note that stays on top, the history window). The main
// window is the one the tool windows stand above.
void StandAsMain(QWidget& window);
void StandAsTool(QWidget& window);
void StandAsDialog(QWidget& window);
WindowStanding StandingOf(const QWidget& window);

// Puts a top-level window on top of the others or back among them, shown
// or not (a shown window keeps its place and is not hidden meanwhile).
void SetStaysOnTop(QWidget& window, bool on);
// A tool window in front of every ordinary window, not activated, asked of
// the window manager as a pager asks, which it obeys whatever it thinks of
// the console's own requests.
void BringToFront(QWidget& window);

// Window managers minimise a group's transients with the window they stand
// for, and xfwm4 an application's utility windows whatever their hints.
// While the console's main window is minimised its tool windows stand apart
// from the group (no transient hint), and one the window manager minimises
// with it comes back; they rejoin the group when the main window does. The
// main window's standing does this as it minimises and comes back; its
// putting away says so first, before the window manager acts.
void SetToolWindowsApart(bool apart);
bool ToolWindowsApart();

// Where a shown top-level window stands as the window manager placed it: on
// X11 its window's place on the root window, which Qt may not have heard of
// (IceWM moves a new window without telling it); none elsewhere, or while
// the window is not shown.
std::optional<QRect> PlacedGeometry(const QWidget& window);

}  // namespace ostrel
