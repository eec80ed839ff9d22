// The tray front end, loaded at start from the module ostrel-server-tray.so
// when a display is named and the module is installed; without either the
// server runs headless and says why.
#pragma once

#include <string>

#include "server/tray/traymodule.h"

namespace ostrel::server {

struct LoadedTray {
  const TrayModule* module = nullptr;
  std::string why;  // why there is none
};

// Looks for the module in the installation's lib/ostrel folder, then in the
// build's tray folder, both from the program's own folder.
LoadedTray LoadTrayModule();

// The server as the tray front end sees it.
TrayHost& ServerTrayHost();

}  // namespace ostrel::server
