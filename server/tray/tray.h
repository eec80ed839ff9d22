// The Qt tray front end of the server: the notification-area icon, its menu
// and message boxes. Built only where Qt is; elsewhere the server is headless.
#pragma once

namespace ostrel::server {

// Whether a display with a notification area is there to show the icon.
bool TrayAvailable(int& argc, char** argv);
// Runs the tray front end on the main thread; startService starts the core.
int RunTray(int argc, char** argv, void (*startService)());

}  // namespace ostrel::server
