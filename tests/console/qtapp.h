// One QApplication for a test program of the console's windows, on the
// offscreen platform.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>

#include <gtest/gtest.h>

namespace ostrel::testing {

inline QApplication*& AppInstance() {
  static QApplication* app = nullptr;
  return app;
}

// The application goes when the tests end, before the program's statics:
// the input devices QTest's mouse and key helpers make belong to it and need
// Qt's own statics, which are torn down at exit in the opposite order.
class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete AppInstance();
    AppInstance() = nullptr;
  }
};
inline ::testing::Environment* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

inline QApplication& App() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "console_gui_test";
  static char* argv[] = {name, nullptr};
  if (!AppInstance()) AppInstance() = new QApplication(argc, argv);
  return *AppInstance();
}

// Runs the event loop until the condition holds or the time is up; the
// condition's last value. (QTRY_* report their failures to QTest, which a
// GoogleTest program does not hear.)
template <typename F>
bool ProcessUntil(F condition, int timeoutMs = 5'000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return condition();
}

}  // namespace ostrel::testing
