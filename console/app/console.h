// Console: the console's composition root, the one place that knows every
// part. It owns them all, makes them in the order of its members below and
// wires them as it makes them: the profile and the server's address, the
// document, the login flow, the main frame (only a window, which the
// others' boxes stand over), the notes, the queries, the history window,
// My System's report, the tray, remote install, the link events and the
// links. Start() brings the console up once the splash has gone; Stop()
// says CLIENT_DOWN and stops the links. The process around it (the single
// instance, the start folder, the splash, the signals, the show socket) is
// COstrelApp's.
//
// The commands of the frame that a part runs come back here (FrameOwner).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/app/consoleevents.h"
#include "console/app/consolenotes.h"
#include "console/app/desktoptray.h"
#include "console/app/frameowner.h"
#include "console/app/mainframe.h"
#include "console/core/link/serveraddress.h"
#include "console/core/localmachine.h"
#include "console/core/loginflow.h"
#include "console/core/ostreldoc.h"
#include "console/core/profile.h"
#include "console/history/gui/yorewirehost.h"
#include "console/inventory/gui/querysheet.h"
#include "console/inventory/querymanager.h"
#include "console/inventory/remoteinstall.h"

class QDialog;

namespace ostrel {

class CommandListener;
class CServerLink;
class PollAnswerer;

class Console final : public QObject, private FrameOwner {
  Q_OBJECT

 public:
  // `trayHost`: the desktop has a notification area. `profile`: where the
  // console's values are kept, in force while the console lives; none
  // leaves the one in force as it is.
  explicit Console(bool trayHost, std::unique_ptr<ProfileStore> profile = nullptr);
  // The links stop and are joined, without a word to the server; calls
  // still on their way to the parts are dropped before the parts go.
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // After the splash: the notes that were shown come back, the tray icon
  // appears (or the frame, without a tray host), and the server link and
  // the command port start.
  void Start();
  // The end: CLIENT_DOWN once (also when the link never started: the server
  // may know us from an earlier run), then every link stopped and joined.
  void Stop();
  // The end of a desktop session, or a signal to stop: saves what the end of
  // a session saves and quits.
  void EndSession();
  // Start-up's tray icon, or without a tray host the frame itself.
  void AddTrayIcon();

  CMainFrame& Frame() { return frame_; }
  COstrelDoc& GetDocument() { return doc_; }
  CLoginFlow& Login() { return login_; }
  ConsoleNotes& Notes() { return notes_; }
  CNoteStore& GetNoteStore() { return notes_.Store(); }
  CNoteWindows& NoteWindows() { return notes_.Windows(); }
  YorewireHost& Yorewire() { return yorewire_; }
  DesktopTray& Tray() { return tray_; }
  ConsoleEvents& Events() { return events_; }
  const ServerAddress& Server() const { return server_; }

 private:
  // The profile, in force from the console's first part to its last, and
  // the administrator's account and salt, from the settings the server
  // reads too.
  struct Settings {
    explicit Settings(std::unique_ptr<ProfileStore> store);
    ~Settings();
    std::unique_ptr<ProfileStore> profile;
    std::string adminProblem;  // why the administrator settings could not be read
    std::optional<LoginSettings> admin;
  };

  // FrameOwner.
  std::function<void()> PartCommand(unsigned id) override;
  void EnsureLogin(std::function<void()> then) override { login_.EnsureLogin(doc_, std::move(then)); }
  void PutAway() override { tray_.PutAway(); }
  void SaveAll() override;
  void Leave() override;

  // Runs a function later on the user-interface thread.
  UiPoster Poster();
  void Inform(const std::string& text);
  // The administrator password, over the frame; none when cancelled.
  std::optional<std::string> AskPassword();
  void OnQuery();
  void OnPreferences();
  void OnMySystem();

  Settings settings_;
  ServerAddress server_;
  COstrelDoc doc_;
  CLoginFlow login_;
  CMainFrame frame_;
  ConsoleNotes notes_;
  DesktopQueryReporter queryReporter_;
  CQueryManager queryManager_;
  YorewireHost yorewire_;  // with timer 5: the day's history item
  LocalReportRequest myReport_;
  DesktopTray tray_;
  CRemoteInstall remoteInstall_;
  ConsoleEvents events_;
  // The links, made as they start.
  std::unique_ptr<PollAnswerer> answerer_;
  std::unique_ptr<CServerLink> link_;
  std::unique_ptr<CommandListener> listener_;
  QPointer<QDialog> preferences_;
  bool stopped_ = false;
};

}  // namespace ostrel
