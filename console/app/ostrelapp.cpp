// The console's start-up and shutdown.
#include "console/app/ostrelapp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/core/errorlog.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/errorbox.h"
#include "console/app/mainframe.h"
#include "console/core/profile.h"
#include "console/core/showevent.h"
#include "console/core/startdir.h"
#include "console/core/traymenu.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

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

// What the link and command threads hand over reaches the frame by queued
// calls, by value; the frame is never touched from their threads.
class COstrelApp::Events : public LinkEvents {
 public:
  explicit Events(CMainFrame* frame) : frame_(frame) {}

  void TrayLookChanged(const TrayLook& look) override {
    if (looks_.put(look)) post([this] { frame_->SetTrayLook(looks_.take()); });
  }
  void ForgetLogin() override {
    post([f = frame_] { f->OnForgetLogin(); });
  }
  void NoteReceived(ForwardedNote note) override {
    post([f = frame_, n = Share(std::move(note))] { f->OnNoteReceived(*n); });
  }
  void NoteReceipt(Bytes buffer) override {
    post([f = frame_, b = Share(std::move(buffer))] { f->OnNoteReceipt(*b); });
  }
  void RemoteInstallJob(Bytes buffer, std::uint32_t from) override {
    post([f = frame_, b = Share(std::move(buffer)), from] { f->OnRemoteInstallJob(*b, from); });
  }
  void StartBackup() override {
    post([f = frame_] { f->OnStartBackup(); });
  }

 private:
  template <typename T>
  static std::shared_ptr<const T> Share(T value) {
    return std::make_shared<const T>(std::move(value));
  }
  template <typename F>
  void post(F f) {
    QMetaObject::invokeMethod(frame_, std::move(f), Qt::QueuedConnection);
  }

  CMainFrame* frame_;
  LatestValue<TrayLook> looks_;
};

// Every window of the console without an icon of its own, dialogs and boxes
// included, carries the product's: from the start, so that a refusal's box,
// which comes before the main window, has it too.
COstrelApp::COstrelApp() { QApplication::setWindowIcon(ArtworkIcon(Artwork::AppIcon)); }

COstrelApp::~COstrelApp() {
  ExitInstance(0);
  frame_.reset();
  SetProfileStore(nullptr);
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
  profile_ = std::make_unique<SettingsProfileStore>();
  SetProfileStore(profile_.get());
  // Read without effect, then rewritten at every start.
  (void)GetProfileString(ProfileKey::SplashScreen);
  WriteProfileString(ProfileKey::SplashScreen, "Show");
  EmptyErrorLog();

  frame_ = std::make_unique<CMainFrame>(QSystemTrayIcon::isSystemTrayAvailable(), &server_);
  // The network window exists inside the hidden frame from the start.
  frame_->OpenNetworkWindow();
  events_ = std::make_unique<Events>(frame_.get());
  WatchSignals();
  connect(qApp, &QGuiApplication::commitDataRequest, frame_.get(), [this] { frame_->EndSession(); });
  frame_->ShowSplash([this] { FinishStart(); });
  return true;
}

void COstrelApp::FinishStart() {
  frame_->AddTrayIcon();
  answerer_ = std::make_unique<PollAnswerer>();
  link_ = std::make_unique<CServerLink>(server_, *events_, *answerer_);
  link_->start();
  listener_ = std::make_unique<CommandListener>(server_, *events_);
  listener_->start();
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
      frame_->PostCommand(ID_MY_NETWORK);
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
    frame_->EndSession();
  });
}

int COstrelApp::ExitInstance(int code) {
  if (exited_) return code;
  exited_ = true;
  if (link_) {
    link_->BroadcastPollCode(CLIENT_DOWN);
  } else if (frame_) {
    // Stopped before the link started: the server may still know us from an earlier run.
    SendCodeFromFreshSocket(CLIENT_DOWN, {NetOrder(Net().broadcastAddr), Net().serverPollPort});
  }
  if (link_) link_->stop();
  if (answerer_) answerer_->stop();
  if (listener_) listener_->stop();
  showEvent_.close();
  signals_.reset();
  return code;
}

}  // namespace ostrel
