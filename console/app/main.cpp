// ostrel: the console on the user's desktop.
#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "console/app/ostrelapp.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  // Said before any display is needed, so that it works on any terminal.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ostrel %s\n", ostrel::kOstrelVersion);
    return 0;
  }
  // Every send on a socket says MSG_NOSIGNAL; a peer gone away is an error, never a signal.
  ::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ostrel");
  QApplication::setOrganizationName("Varnok");
  // The console lives on in the tray when its windows close.
  QApplication::setQuitOnLastWindowClosed(false);
  ostrel::COstrelApp ostrel;
  if (!ostrel.InitInstance()) return 1;
  return ostrel.ExitInstance(app.exec());
}
