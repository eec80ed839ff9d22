// The console's windows on an X11 desktop: the display connection Qt holds,
// atoms, what the console reads of the window manager's world, and the
// requests it makes of the window manager in the forms every EWMH window
// manager understands. Off X11 (Wayland, offscreen) there is no connection:
// callers ask for it first and do nothing without it.
#pragma once

#include <xcb/xcb.h>

class QWidget;

namespace ostrel::x11 {

// Qt's connection to the X server; null off X11.
xcb_connection_t* Connection();
xcb_atom_t Atom(xcb_connection_t* c, const char* name);
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window);
// The top-level window's X window (made when it is not yet).
xcb_window_t WindowOf(QWidget& window);

// The window and all its ancestors are mapped: it can be seen.
bool IsViewable(xcb_connection_t* c, xcb_window_t window);
// The owner of a selection (XCB_WINDOW_NONE when none).
xcb_window_t SelectionOwner(xcb_connection_t* c, const char* selection);
// The number of the screen whose root window this is (0 when none is).
int ScreenNumber(xcb_connection_t* c, xcb_window_t root);
// The window manager's active window (_NET_ACTIVE_WINDOW); none when none.
xcb_window_t ActiveWindow(xcb_connection_t* c, xcb_window_t root);

// Requests to the window manager as a pager makes them (source indication
// 2): window managers obey these where they refuse an application's own,
// to keep it from stealing the keyboard or the front.
void AskToActivate(xcb_connection_t* c, xcb_window_t window);
// Stacks the window directly above (XCB_STACK_MODE_ABOVE) or below the
// sibling, or at the top or bottom of its layer without one.
void AskToRestack(xcb_connection_t* c, xcb_window_t window, xcb_window_t sibling, xcb_stack_mode_t mode);
// Adds or removes a state of _NET_WM_STATE on a mapped window.
void AskForState(xcb_connection_t* c, xcb_window_t window, bool on, const char* state);
// The older GNOME request for the layer of "on top" or of ordinary
// windows, which IceWM obeys for a modal dialog where it keeps the EWMH
// state; others ignore it.
void AskForOnTopLayer(xcb_connection_t* c, xcb_window_t window, bool onTop);

}  // namespace ostrel::x11
