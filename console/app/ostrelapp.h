// COstrelApp: the console's start-up and shutdown. Start-up makes this
// process the single console of the machine, opens the profile and the start
// directory, empties the error log, creates the hidden main frame and shows
// the splash for two seconds; when the splash closes, the notes that were
// shown come back, the tray icon appears and the server link, the command
// port and the show event start. The end, however it comes (Quit, the end of
// the desktop session, SIGTERM, SIGINT or SIGHUP), broadcasts CLIENT_DOWN
// once and stops and joins every thread before the application object goes.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>

#include "console/app/consoleevents.h"
#include "console/core/gui/settingsprofile.h"
#include "console/core/link/commandlistener.h"
#include "console/core/link/pollanswer.h"
#include "console/core/link/serveraddress.h"
#include "console/core/link/serverlink.h"
#include "platform/instancelock.h"

namespace ostrel {

class CMainFrame;
class CRemoteInstall;
class CSplashDlg;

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
