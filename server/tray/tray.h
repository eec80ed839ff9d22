// The Qt tray front end of the server: the notification-area icon, its menu
// and message boxes. Built into the module ostrel-server-tray.so, which
// exports these three through its TrayModule (server/tray/traymodule.h).
#pragma once

#include <string_view>

#include "server/tray/traymodule.h"

namespace ostrel::server {

TrayProbe ProbeTray(int& argc, char** argv);
int RunTray(int argc, char** argv, TrayHost& host, void (*startService)());
void ShowTrayRefusal(std::string_view text);

}  // namespace ostrel::server
