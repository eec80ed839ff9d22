// COstrelApp: the console as a process. Start-up makes this process the
// single console of the machine and opens its start directory, empties the
// error log, makes the console (console.h) and shows the splash for two
// seconds; when the splash closes the console starts, and so does the show
// socket. The end, however it comes (Quit, the end of the desktop session,
// SIGTERM, SIGINT or SIGHUP), stops the console once, which broadcasts
// CLIENT_DOWN and stops and joins every thread before the application
// object goes.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>

#include "platform/instancelock.h"

namespace ostrel {

class Console;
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

 private:
  void ShowSplash();
  void OnSplashDone();
  void StartShowEvent();
  void WatchSignals();

  InstanceLock instance_;
  std::unique_ptr<Console> console_;
  QPointer<CSplashDlg> splash_;
  QLocalServer showEvent_;
  std::unique_ptr<QSocketNotifier> signals_;
  bool exited_ = false;
};

}  // namespace ostrel
