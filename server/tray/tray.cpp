// The tray front end: icon and tip by start-up state, the operator's menu,
// message boxes on the main thread, and the 20-second heartbeat as a timer of
// the main thread. The core calls in from its own threads; every call is
// handed to the main thread.
#include "server/tray/tray.h"

#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <thread>

#include "server/frontend.h"
#include "server/server.h"

namespace ostrel::server {
namespace {

// The two icons, drawn here: amber while starting up, green when ready.
QIcon DrawIcon(TrayIcon which) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(which == TrayIcon::Ready ? QColor(0x2e, 0x8b, 0x57) : QColor(0xd9, 0x8c, 0x1f));
  p.setPen(QPen(Qt::black, 1.5));
  p.drawEllipse(2, 2, 28, 28);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(18);
  p.setFont(font);
  p.drawText(pixmap.rect(), Qt::AlignCenter, "O");
  return QIcon(pixmap);
}

bool OnMainThread() { return QThread::currentThread() == qApp->thread(); }

template <typename F>
void OnMain(QObject* context, F fn, bool wait) {
  if (OnMainThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(context, fn, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

class TrayFrontEnd : public QObject, public FrontEnd {
 public:
  TrayFrontEnd() {
    icon_.setIcon(DrawIcon(TrayIcon::StartingUp));
    icon_.setToolTip("OstrelServer: Starting Up");
    QAction* exit = menu_.addAction("Exit");
    connect(exit, &QAction::triggered, this, [this] { confirmExit(); });
    icon_.setContextMenu(&menu_);
    connect(&heartbeat_, &QTimer::timeout, this, [] { TimerHandle(); });
    icon_.show();
  }

  void setTray(TrayIcon which, std::string_view tip) override {
    QString text = QString::fromUtf8(tip.data(), static_cast<int>(tip.size()));
    OnMain(this, [this, which, text] {
      icon_.setIcon(DrawIcon(which));
      icon_.setToolTip(text);
    }, false);
  }

  void removeTray() override {
    OnMain(this, [this] { icon_.hide(); }, true);
  }

  void showMessage(std::string_view text) override {
    QString message = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    OnMain(this, [message] { QMessageBox::critical(nullptr, "OstrelServer", message); }, true);
  }

  void armHeartbeat() override {
    OnMain(this, [this] { heartbeat_.start(20'000); }, false);
  }

 private:
  void confirmExit() {
    auto answer = QMessageBox::question(nullptr, "OstrelServer", "Are you sure you want to exit OstrelServer?",
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) ExitServer();
  }

  QSystemTrayIcon icon_;
  QMenu menu_;
  QTimer heartbeat_;
};

// SIGTERM and SIGINT end a tray server too, without asking.
void StartSignalThread() {
  std::thread([] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int sig = 0;
    while (sigwait(&set, &sig) == 0)
      if (sig == SIGTERM || sig == SIGINT) ExitServer();
  }).detach();
}

}  // namespace

bool TrayAvailable(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  // The application object lives on in RunTray; probing needs one.
  static std::unique_ptr<QApplication> app;
  if (!app) app = std::make_unique<QApplication>(argc, argv);
  return QSystemTrayIcon::isSystemTrayAvailable();
}

int RunTray(int, char**, void (*startService)()) {
  QApplication::setQuitOnLastWindowClosed(false);
  static TrayFrontEnd front;
  SetFrontEnd(&front);
  StartSignalThread();
  startService();
  return QApplication::exec();
}

}  // namespace ostrel::server
