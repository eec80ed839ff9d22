// One QApplication for a test program of the server's tray, on the offscreen
// platform. It lives as long as the program, as in the server, whose tray
// front end is a static that outlives every test.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace ostrel::server::testing {

inline QApplication& App() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "ostrel-server";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace ostrel::server::testing
