// ostrel: the console on the user's desktop.
#include <signal.h>

#include <QApplication>
#include <iostream>
#include <optional>

#include "console/app/commandline.h"
#include "console/app/displayguard.h"
#include "console/app/ostrelapp.h"
#include "platform/sessionbus.h"

int main(int argc, char** argv) {
  // Decided before any display is needed, so that it works on any terminal.
  if (auto status = ostrel::ConsoleCommandLine(argc, argv, std::cout, std::cerr)) return *status;
  // Every send on a socket says MSG_NOSIGNAL; a peer gone away is an error, never a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // Started with no session bus, the toolkit must not leave one running.
  ostrel::StartNoSessionBus();
  // Without a display the console says so on one line and ends (status 1).
  std::optional<ostrel::DisplayGuard> noDisplay(std::in_place, argc, argv);
  QApplication app(argc, argv);
  noDisplay.reset();
  QApplication::setApplicationName("Ostrel");
  QApplication::setOrganizationName("Varnok");
  // The console lives on in the tray when its windows close.
  QApplication::setQuitOnLastWindowClosed(false);
  ostrel::COstrelApp ostrel;
  if (!ostrel.InitInstance()) return 1;
  return ostrel.ExitInstance(app.exec());
}
