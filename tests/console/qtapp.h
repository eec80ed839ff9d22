// One QApplication for a test program of the console's windows, on the
// offscreen platform.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace ostrel::testing {

inline QApplication& App() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "console_gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace ostrel::testing
