// The Qt tray front end of the server: the notification-area icon, its menu
// and message boxes. Built only where Qt is; elsewhere the server is headless.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::server {

// Whether a display with a notification area is there to show the icon, and
// when not, why (for the server's log).
struct TrayProbe {
  bool available = false;
  std::string why;
};
// Tries the display first in a child process, because the toolkit ends the
// process that cannot reach its display; only then makes the application
// object here.
TrayProbe ProbeTray(int& argc, char** argv);
// Runs the tray front end on the main thread; startService starts the core.
int RunTray(int argc, char** argv, void (*startService)());
// A message box for a start that stops before the tray is up (after a probe
// that found the tray).
void ShowTrayRefusal(std::string_view text);

}  // namespace ostrel::server
