// Builds without Qt have no tray: the server always runs headless.
#include "server/tray/tray.h"

namespace ostrel::server {

bool TrayAvailable(int&, char**) { return false; }
int RunTray(int, char**, void (*)()) { return 1; }

}  // namespace ostrel::server
