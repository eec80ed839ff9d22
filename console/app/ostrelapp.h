// COstrelApp: the console's start-up and shutdown. Start-up makes this
// process the single console of the machine, opens the profile and the start
// directory, empties the error log, creates the hidden main frame and shows
// the splash for two seconds; when the splash closes, the notes that were
// shown come back, the tray icon appears and the server link, the command
// port and the show event start. The end, however it comes (Quit, the end of
// the desktop session, SIGTERM, SIGINT or SIGHUP), broadcasts CLIENT_DOWN
// once and stops and joins every thread before the application object goes.
//
// ConsoleEvents carries what the link and command threads hand over to the
// part of the console it is for, by queued calls and by value: the link's
// look to the tray and to the document's first refresh, the end of the
// login to the session, notes and delivery reports to the note store (a
// note with its ticket, to be kept by the store's own thread), jobs to
// remote install, and START_BACKUP to the backup program. No window is
// touched from their threads, and none stands in between.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>

#include "console/core/framestate.h"
#include "console/core/gui/settingsprofile.h"
#include "console/core/link/commandlistener.h"
#include "console/core/link/linkevents.h"
#include "console/core/link/pollanswer.h"
#include "console/core/link/serveraddress.h"
#include "console/core/link/serverlink.h"
#include "platform/instancelock.h"

namespace ostrel {

class CMainFrame;
class CNoteStore;
class COstrelDoc;
class CRemoteInstall;
class CSplashDlg;
class DesktopTray;

class ConsoleEvents : public LinkEvents {
 public:
  // `context` runs the calls on its thread and drops those still on their
  // way when it goes; it outlives none of the parts.
  ConsoleEvents(QObject* context, DesktopTray& tray, COstrelDoc& doc, CNoteStore& notes, CRemoteInstall& install);

  void TrayLookChanged(const TrayLook& look) override;
  void ForgetLogin() override;
  void NoteReceived(ForwardedNote note, NoteTicket ticket) override;
  void NoteReceipt(Bytes buffer) override;
  void RemoteInstallJob(Bytes buffer, std::uint32_t from) override;
  void StartBackup() override;

 private:
  template <typename F>
  void Post(F f) {
    QMetaObject::invokeMethod(context_, std::move(f), Qt::QueuedConnection);
  }

  QObject* context_;
  DesktopTray& tray_;
  COstrelDoc& doc_;
  CNoteStore& notes_;
  CRemoteInstall& install_;
  LatestValue<TrayLook> looks_;
};

inline constexpr char kInstanceName[] = "Ostrel-Client";
inline constexpr char kAlreadyRunning[] = "Ostrel is already running. You can run only one instance of Ostrel.";
inline constexpr char kInstanceFailed[] = "Probabily one Ostrel running already.";

class COstrelApp : public QObject {
  Q_OBJECT

 public:
  COstrelApp();
  ~COstrelApp() override;

  // Start-up up to the splash. False ends the process: nothing of the link
  // has run then, and no CLIENT_DOWN is sent.
  bool InitInstance();
  // After the event loop: CLIENT_DOWN once, every thread stopped and joined.
  int ExitInstance(int code);

  CMainFrame* MainFrame() const { return frame_.get(); }
  const ServerAddress& Server() const { return server_; }

 private:
  void ShowSplash();
  void OnSplashDone();
  void FinishStart();
  void StartShowEvent();
  void WatchSignals();

  InstanceLock instance_;
  std::unique_ptr<SettingsProfileStore> profile_;
  std::unique_ptr<CMainFrame> frame_;
  ServerAddress server_;
  QPointer<CSplashDlg> splash_;
  std::unique_ptr<CRemoteInstall> remoteInstall_;
  std::unique_ptr<ConsoleEvents> events_;
  std::unique_ptr<PollAnswerer> answerer_;
  std::unique_ptr<CServerLink> link_;
  std::unique_ptr<CommandListener> listener_;
  QLocalServer showEvent_;
  int signalFd_ = -1;
  std::unique_ptr<QSocketNotifier> signals_;
  bool exited_ = false;
};

}  // namespace ostrel
