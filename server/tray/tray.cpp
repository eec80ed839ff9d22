// The tray front end: icon and tip by start-up state, the operator's menu
// (alerts, password, database update, About, Exit) and its dialogs,
// message boxes on the main thread, and the 20-second heartbeat as a timer of
// the main thread. The core calls in from its own threads; every call is
// handed to the main thread. What the tray asks of the server goes through
// the host it is run with.
#include "server/tray/tray.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "server/dialogs.h"
#include "server/frontend.h"
#include "server/traystate.h"
#include "server/tray/adminwindows.h"
#include "platform/sessionbus.h"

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
  explicit TrayFrontEnd(TrayHost& host) : host_(host) {
    icon_.setIcon(DrawIcon(TrayIcon::StartingUp));
    icon_.setToolTip("OstrelServer: Starting Up");
    auto showBox = [this](const Box& box) { this->showBox(box); };
    about_ = std::make_unique<AboutDialog>();
    password_ = std::make_unique<PasswordDialog>(showBox, host);
    alerts_ = std::make_unique<AlertDialog>(showBox, host);
    connect(menu_.addAction("Configure Alerts..."), &QAction::triggered, this, [this] { open(TrayState::Alerts); });
    connect(menu_.addAction("Configure Password..."), &QAction::triggered, this, [this] { open(TrayState::Password); });
    updateAction_ = menu_.addAction("Update Ostrel Database");
    connect(updateAction_, &QAction::triggered, this, [this] { updateDatabase(); });
    connect(menu_.addAction("About..."), &QAction::triggered, this, [this] { open(TrayState::About); });
    connect(menu_.addAction("Exit"), &QAction::triggered, this, [this] { confirmExit(); });
    for (TrayState::Dialog d : {TrayState::Alerts, TrayState::Password, TrayState::About})
      connect(dialog(d), &QDialog::finished, this, [this, d] { state_.endDialog(d); });
    // The menu is shown by hand: it must not open while a dialog or box is up.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) { clicked(why); });
    connect(&heartbeat_, &QTimer::timeout, this, [this] { host_.heartbeat(); });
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

  void showMessage(std::string_view text) override { show(text, false); }
  void showMessageAndWait(std::string_view text) override { show(text, true); }

  void armHeartbeat() override {
    OnMain(this, [this] { heartbeat_.start(20'000); }, false);
  }

  std::string headlessReason() const override { return {}; }

 private:
  // The box is shown by the main thread; a caller that does not wait goes on
  // while it is up.
  void show(std::string_view text, bool wait) {
    std::string message(text);
    OnMain(this, [this, message] { showBox({message, BoxIcon::Error}); }, wait);
  }

  QDialog* dialog(TrayState::Dialog d) {
    if (d == TrayState::Alerts) return alerts_.get();
    if (d == TrayState::Password) return password_.get();
    return about_.get();
  }

  void bringToFront(TrayState::Dialog d) {
    dialog(d)->raise();
    dialog(d)->activateWindow();
  }

  void clicked(QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) {
      if (auto d = state_.frontOnLeftClick()) bringToFront(*d);
    } else if (why == QSystemTrayIcon::Context) {
      if (state_.menuAllowed()) {
        updateAction_->setEnabled(host_.ready() && !host_.databaseUpdateRunning());
        menu_.popup(QCursor::pos());
      } else if (auto d = state_.frontOnRightClick()) {
        bringToFront(*d);
      }
    }
  }

  void open(TrayState::Dialog d) {
    if (!state_.beginDialog(d)) {
      bringToFront(d);
      return;
    }
    if (d == TrayState::Password) password_->reset();
    if (d == TrayState::Alerts && !alerts_->load()) {
      state_.endDialog(d);
      return;
    }
    dialog(d)->show();
    bringToFront(d);
  }

  void showBox(const Box& box) {
    state_.beginBox();
    QMessageBox::Icon icon = box.icon == BoxIcon::Information ? QMessageBox::Information : QMessageBox::Critical;
    QMessageBox message(icon, "OstrelServer", QString::fromUtf8(box.text.c_str()), QMessageBox::Ok);
    message.setTextFormat(Qt::PlainText);
    message.exec();
    state_.endBox();
  }

  // Runs off the main thread so that the heartbeat goes on meanwhile.
  void updateDatabase() {
    updateAction_->setEnabled(false);
    host_.startDatabaseUpdate([this] {
      QMetaObject::invokeMethod(this, [this] { showBox({kDatabaseUpdated, BoxIcon::Information}); },
                                Qt::QueuedConnection);
    });
  }

  void confirmExit() {
    state_.beginBox();
    auto answer = QMessageBox::question(nullptr, "OstrelServer", "Are you sure you want to exit OstrelServer?",
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    state_.endBox();
    if (answer == QMessageBox::Yes) host_.exit();
  }

  TrayHost& host_;
  TrayState state_;
  QAction* updateAction_ = nullptr;
  std::unique_ptr<AboutDialog> about_;
  std::unique_ptr<PasswordDialog> password_;
  std::unique_ptr<AlertDialog> alerts_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  QTimer heartbeat_;
};

// SIGTERM and SIGINT end a tray server too, without asking. The Exit runs on
// the main thread like the menu's, so that the two can never run at once.
void StartSignalThread(QObject* mainThread, TrayHost& host) {
  std::thread([mainThread, &host] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int sig = 0;
    while (sigwait(&set, &sig) == 0)
      if (sig == SIGTERM || sig == SIGINT) QMetaObject::invokeMethod(mainThread, [&host] { host.exit(); }, Qt::QueuedConnection);
  }).detach();
}

// What the probe's child says by its exit status.
constexpr int kTrayThere = 0;
constexpr int kNoTray = 3;

// Makes the application object in a child process and says whether it has a
// tray; the child's own messages are dropped. -1: no child, -2: no answer in
// time, else the exit status or 128 + the signal that ended it.
int TryDisplayInChild(int argc, char** argv) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    QApplication app(argc, argv);
    ::_exit(QSystemTrayIcon::isSystemTrayAvailable() ? kTrayThere : kNoTray);
  }
  for (int waited = 0; waited < 10'000; waited += 50) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -2;
}

}  // namespace

TrayProbe ProbeTray(int& argc, char** argv) {
  const std::string display = NamedDisplay();
  if (display.empty()) return {false, kNoDisplay};
  // Before any application object, in the probe's child too; the server has
  // started no thread yet.
  StartNoSessionBus();
  switch (TryDisplayInChild(argc, argv)) {
    case kTrayThere: break;
    case kNoTray: return {false, "the desktop on " + display + " has no notification area"};
    case -1: return {false, "the display " + display + " could not be tried (" + std::strerror(errno) + ")"};
    case -2: return {false, "the display " + display + " did not answer"};
    default: return {false, "the display " + display + " cannot be reached"};
  }
  // The application object lives on in RunTray.
  static std::unique_ptr<QApplication> app;
  if (!app) app = std::make_unique<QApplication>(argc, argv);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return {false, "the desktop on " + display + " has no notification area"};
  return {true, {}};
}

int RunTray(int, char**, TrayHost& host, void (*startService)()) {
  QApplication::setQuitOnLastWindowClosed(false);
  static TrayFrontEnd front(host);
  host.setFrontEnd(&front);
  StartSignalThread(&front, host);
  startService();
  return QApplication::exec();
}

void ShowTrayRefusal(std::string_view text) {
  QMessageBox box(QMessageBox::Critical, "OstrelServer", QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace ostrel::server
