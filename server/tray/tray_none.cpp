// Builds without Qt have no tray: the server always runs headless.
#include "server/tray/tray.h"

namespace ostrel::server {

TrayProbe ProbeTray(int&, char**) { return {false, "built without the tray front end"}; }
int RunTray(int, char**, void (*)()) { return 1; }
void ShowTrayRefusal(std::string_view) {}

}  // namespace ostrel::server
