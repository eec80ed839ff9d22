// The desktop's message bus, as the toolkit may ask for it.
#pragma once

namespace ostrel {

// The toolkit asks the session's message bus whether the desktop's tray
// speaks it, and where the screen reader's bus is. A program with no session
// bus named (started outside a desktop session, or for another user through
// runuser) would have the bus library start one for the display (dbus-launch
// and dbus-daemon --session) that outlives the program. With no bus named,
// only the user's own bus ($XDG_RUNTIME_DIR/bus) is tried and none is
// started; a tray is then found through the X11 tray protocol. Call it before
// any application object and before any thread.
void StartNoSessionBus();

}  // namespace ostrel
