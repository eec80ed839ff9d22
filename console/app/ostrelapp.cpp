// The console as a process: one per machine, the splash, the signals and the show socket.
#include "console/app/ostrelapp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/app/console.h"
#include "console/app/splashdlg.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/errorlog.h"
#include "console/core/gui/errorbox.h"
#include "console/core/gui/settingsprofile.h"
#include "console/core/profile.h"
#include "console/core/showevent.h"
#include "console/core/startdir.h"
#include "console/core/traymenu.h"

namespace ostrel {
namespace {

constexpr int kSplashMs = 2000;

// SIGTERM, SIGINT and SIGHUP end the console as the end of a desktop session
// does. The handler only writes the signal's number to a pipe that the
// user-interface thread watches.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(g_signalPipe[1], &b, 1);
  errno = saved;
}

// A refusal at start-up is a message box on a desktop; without a screen
// (the offscreen platform of a headless host) it goes to standard error.
void StopBox(const char* text) {
  QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") {
    std::fprintf(stderr, "%s: %s\n", kProductName, text);
    return;
  }
  ShowMessageBox(nullptr, QMessageBox::Critical, QString::fromUtf8(text));
}

}  // namespace

// Every window of the console without an icon of its own, dialogs and boxes
// included, carries the product's: from the start, so that a refusal's box,
// which comes before the main window, has it too.
COstrelApp::COstrelApp() { QApplication::setWindowIcon(ArtworkIcon(Artwork::AppIcon)); }

COstrelApp::~COstrelApp() {
  ExitInstance(0);
  console_.reset();
  if (g_signalPipe[0] >= 0) {
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
}

bool COstrelApp::InitInstance() {
  std::string dir = DefaultStartDirectory();
  if (!InitStartDirectory(dir)) {
    std::string why = "Unable to create the folder " + dir + " for Ostrel's files: " + std::strerror(errno);
    StopBox(why.c_str());
    return false;
  }
  // One console per machine. A second one leaves every file of the first alone.
  if (!instance_.acquire(kInstanceName)) {
    StopBox(errno == EADDRINUSE ? kAlreadyRunning : kInstanceFailed);
    return false;
  }
  EmptyErrorLog();
  console_ = std::make_unique<Console>(QSystemTrayIcon::isSystemTrayAvailable(),
                                       std::make_unique<SettingsProfileStore>());
  // The network window exists inside the hidden frame from the start.
  console_->Frame().OpenNetworkWindow();
  // Read without effect, then rewritten at every start.
  (void)GetProfileString(ProfileKey::SplashScreen);
  WriteProfileString(ProfileKey::SplashScreen, "Show");
  WatchSignals();
  connect(qApp, &QGuiApplication::commitDataRequest, console_.get(), [this] { console_->EndSession(); });
  ShowSplash();
  return true;
}

void COstrelApp::ShowSplash() {
  splash_ = new CSplashDlg(nullptr);
  splash_->setAttribute(Qt::WA_DeleteOnClose);
  splash_->show();
  QTimer::singleShot(kSplashMs, console_.get(), [this] { OnSplashDone(); });
  // Timer 5: the day's history item shows 2.1 s after the start.
  console_->Yorewire().Start();
}

void COstrelApp::OnSplashDone() {
  if (splash_) splash_->close();
  console_->Start();
  StartShowEvent();
}

// "KelvadraEvent": any connection to the user's socket brings the network
// window to the front, once per connection.
void COstrelApp::StartShowEvent() {
  QString path = QString::fromStdString(ShowEventPath());
  QLocalServer::removeServer(path);
  showEvent_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!showEvent_.listen(path)) return;  // the console runs without it
  ::chmod(path.toLocal8Bit().constData(), 0600);
  connect(&showEvent_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = showEvent_.nextPendingConnection()) {
      peer->close();
      peer->deleteLater();
      console_->Frame().PostCommand(ID_MY_NETWORK);
    }
  });
}

void COstrelApp::WatchSignals() {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  signals_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
  connect(signals_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char b;
    while (::read(g_signalPipe[0], &b, 1) == 1) {
    }
    console_->EndSession();
  });
}

int COstrelApp::ExitInstance(int code) {
  if (exited_) return code;
  exited_ = true;
  if (console_) console_->Stop();
  showEvent_.close();
  signals_.reset();
  return code;
}

}  // namespace ostrel
