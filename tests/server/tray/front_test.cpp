// The tray front end on the offscreen platform, in a program of its own (it
// runs the tray's event loop once): a box the core shows from its own thread
// never holds that thread, as start-up must go on behind it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "server/frontend.h"
#include "server/tray/tray.h"
#include "server/trayloader.h"
#include "trayapp.h"

namespace ostrel::server {
namespace {

using testing::App;

std::atomic<bool> g_returned{false};

TEST(TrayFrontEnd, AMessageBoxNeverHoldsTheThreadThatShowsIt) {
  App();
  bool boxUp = false, returnedWhileUp = false;
  // Waits (up to 10 s, for a loaded machine) until the box is up and the
  // thread that asked for it has gone on while it stays up.
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!(box && g_returned.load()) && waited.elapsed() < 10'000) return;
    poll.stop();
    boxUp = box != nullptr;
    returnedWhileUp = g_returned.load();
    if (box) box->close();
    QTimer::singleShot(0, [] { QApplication::exit(0); });
  });
  poll.start(20);
  static char name[] = "ostrel-server";
  static char* argv[] = {name, nullptr};
  RunTray(1, argv, ServerTrayHost(), [] {
    std::thread([] {
      ShowServerMessage("Administrator settings refused");
      g_returned.store(true);
    }).detach();
  });
  EXPECT_TRUE(boxUp);
  EXPECT_TRUE(returnedWhileUp);
}

}  // namespace
}  // namespace ostrel::server
