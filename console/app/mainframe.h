// CMainFrame: the console's main window. It is created hidden and mostly
// seen as its tray icon; "&My Network" shows it. It carries the menus, the
// toolbar and the status bar with its progress bar, runs the splash,
// progress and history timers, answers the tray icon, routes the console's
// commands, and receives what the server link and the worker threads hand
// to the user-interface thread.
//
// The tray is a view of the frame: whether a tray host exists is decided
// here alone. Without one, the frame is shown at start, Close and "Exit to
// Tray" minimise it instead of hiding it, and the tray menu, as the tray
// would build it, is the first menu of its menu bar, so every command of
// the console can always be reached.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/adminsession.h"
#include "console/core/framestate.h"
#include "console/core/gui/framecommands.h"
#include "console/core/ostreldoc.h"
#include "console/core/link/linkstate.h"
#include "console/core/link/serveraddress.h"
#include "console/core/loginclient.h"
#include "console/core/machineinforequest.h"
#include "console/core/machinelist.h"
#include "console/core/request.h"
#include "console/core/pclist.h"
#include "protocol/bytes.h"
#include "protocol/noterecord.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;

namespace ostrel {

class CNoteStore;
class CNoteWindows;
class CQueryManager;
class CRemoteInstall;
class CChildFrame;
class CLicenceFrm;
class CSplashDlg;
class CYorewireWnd;
class FrameQueryReporter;
class YorewireHost;

// Starts Tavrolix, the program the sibling suite names machine-wide (group
// "Path", key "kldft" of its settings); false when none is named or it
// cannot start.
bool StartTavrolix();

class CMainFrame : public QMainWindow, public FrameCommands {
  Q_OBJECT

 public:
  // `trayHost`: the desktop has a notification area for the tray icon.
  // `server`: the server the link follows (none: no server is ever known).
  explicit CMainFrame(bool trayHost, const ServerAddress* server = nullptr, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Start-up: the splash for two seconds; `splashDone` runs when it closes.
  void ShowSplash(std::function<void()> splashDone);
  // Start-up after the splash: the tray icon (or, without a tray host, the
  // frame itself) appears.
  void AddTrayIcon();
  void RemoveTrayIcon();

  // Runs a command as its menu item or button would; false when it cannot
  // run now (not built yet, or refused).
  bool PostCommand(unsigned id) override;
  bool IsCommandEnabled(unsigned id) const override;

  // What the server link hands over (user-interface thread).
  void SetTrayLook(const TrayLook& look);
  void OnNoteReceived(const ForwardedNote& note);
  void OnNoteReceipt(const Bytes& buffer);
  void OnRemoteInstallJob(const Bytes& buffer, std::uint32_t from);
  void OnStartBackup();
  void OnForgetLogin();

  // The end of a desktop session, or a signal to stop: saves what the end of
  // a session saves and quits.
  void EndSession();

  // How questions and messages reach the user; tests answer them.
  std::function<bool(const QString& question)> m_askYesNo;
  std::function<void(const QString& text)> m_inform;
  // The boxes of requests to the server, with or without the information icon.
  std::function<void(const RequestMessage& message)> m_requestMessage;
  void ShowRequestMessage(const RequestMessage& message) override { m_requestMessage(message); }
  // Asks for the administrator password; none when the user cancels.
  std::function<std::optional<std::string>()> m_askPassword;
  // Runs the export options for machines (wire text) over a window.
  std::function<void(const std::vector<std::string>& names, QWidget* parent)> m_exportMachines;

  // Where the network window's requests and the login go: the server's
  // request port at the address the link follows. Tests put their own.
  void SetServerEndpoint(RequestEndpointFn endpoint) { doc_.SetServerEndpoint(std::move(endpoint)); }
  // `then` runs at once while the administrator is logged in, else after a
  // new login that succeeds.
  void EnsureLogin(std::function<void()> then) override;

  // The document the windows show (tests read it).
  COstrelDoc& GetDocument() { return doc_; }
  CChildFrame* NetworkWindow() const;

  // The network window in the frame, made at start and shown again by
  // "&My Network" should it ever have been hidden.
  void OpenNetworkWindow();
  // The machines' names of the last list fetched in this session; none
  // before the first.
  const std::optional<std::vector<std::string>>& LastMachineNames() const { return lastMachineNames_; }
  // A list for the PC picker: a refresh starts (once a server is known)
  // unless one runs; `arrived` gets its names, or none after a failure.
  void FetchMachineList(PcNameSource::Arrived arrived);
  // Sends the hint to the active window's panes.
  void UpdateActiveViews(int hint);
  // Whether "&Action/&Export..." may run for the active pane.
  bool ExportAllowed() const;
  // The export options for the machines (wire text), over the parent.
  void ExportMachines(const std::vector<std::string>& names, QWidget* parent) override;
  // The licence window, once opened (else null).
  CLicenceFrm* LicenceWindow() const;

  // The user's notes; built with the frame, saved and closed with it.
  CNoteStore& GetNoteStore() { return *notes_; }
  const CNoteStore& GetNoteStore() const { return *notes_; }
  // What note windows ask of the console (tests answer in their place).
  CNoteWindows& NoteWindows() { return *noteWindows_; }

  QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
  FrameState& State() { return state_; }
  QMdiArea* MdiArea() const { return mdi_; }
  QAction* Action(unsigned id) const;
  // Without a tray host, the menu bar's menu that holds the tray menu's
  // commands (null with one).
  QMenu* TrayCommandsMenu() const { return trayCommands_; }
  // The status bar's message pane.
  QLabel* MessagePane() const { return message_; }

  // "&My Network": the frame comes up maximized; the first time, the first
  // machine-list refresh starts.
  void OnMyNetwork();
  // The tray menu as it is now, shown at the point (the console's own menu).
  unsigned ShowTrayMenu(QPoint at);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateTray();
  QAction* AddAction(unsigned id, const QString& text, std::function<void()> handler);

  void OnTrayActivated(int reason);
  void RunModal(ModalWindow which, const std::function<void()>& run);
  void OnAbout();
  void OnQuery();
  // A query was saved: the network tree reloads its saved queries.
  void OnQuerySaved();
  void OnQuit();
  void OnExitToTray();
  void OnTavrolix();
  void OnClearQuery();
  QMdiSubWindow* ActiveChild() const;
  UiPoster MakePoster();
  void OnRefresh();
  void RefreshOnceServerKnown();
  void OnMachineListReady(const MachineListResult& result);
  void OnViewRefresh();
  void OnViewSystemInfo();
  void OnSystemInfo();
  void OnLicence();
  void OpenLicenceWindow();
  void OnExport();
  // Asks for the password and starts the login; `then` once it succeeded.
  void LogIn(std::function<void()> then);
  void OnSplashTimer();
  void OnProgressTimer();
  // Hides the frame to the tray, or minimises it where there is no tray.
  void PutAway();
  // Ends the event loop; the application then says CLIENT_DOWN and stops.
  void Leave();
  // The tray menu's items as a plain menu, as they are now.
  void FillPlainTrayMenu(QMenu& menu);
  void OpenNoteStore();
  void OnPreferences();
  // The command's handler now; none when it cannot run.
  std::function<void()> Handler(unsigned id) const;

  bool trayHost_;
  const ServerAddress* server_;
  FrameState state_;
  std::unique_ptr<FrameQueryReporter> queryReporter_;
  std::unique_ptr<CQueryManager> queryManager_;
  TrayLook look_;
  QMdiArea* mdi_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* message_ = nullptr;
  std::map<unsigned, QAction*> actions_;
  std::map<unsigned, std::function<void()>> handlers_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> plainTrayMenu_;
  QMenu* trayCommands_ = nullptr;  // the tray menu in the menu bar, without a tray host
  QPointer<CSplashDlg> splash_;
  std::function<void()> splashDone_;
  QTimer splashTimer_;    // 3: two seconds of splash
  QTimer progressTimer_;  // 4: the running progress of a refresh
  std::unique_ptr<YorewireHost> yorewire_;  // with timer 5: the day's history item
  std::unique_ptr<CRemoteInstall> remoteInstall_;

  std::string loginSettingsProblem_;
  std::optional<LoginSettings> loginSettings_;  // the account and salt the server uses
  COstrelDoc doc_;  // the machine list, a machine's report and the session
  QPointer<CChildFrame> network_;
  QPointer<CLicenceFrm> licence_;
  bool refreshWaitsForServer_ = false;  // a first refresh was asked for before any server was known
  std::optional<std::vector<std::string>> lastMachineNames_;  // of the last list fetched in this session
  std::vector<PcNameSource::Arrived> listWaiters_;  // pickers waiting for the list
  std::unique_ptr<CNoteStore> notes_;
  std::string storeProblem_;  // an unreadable PostData, told after the start
  std::unique_ptr<PcNameSource> pcNames_;  // the machine list's names, for the PC picker
  std::unique_ptr<CNoteWindows> noteWindows_;
  QPointer<QDialog> preferences_;
  // "&My System": this machine's report, collected beside the window. Last:
  // joined before the rest goes.
  BackgroundRequest<std::optional<MachineReport>> myReport_{MakePoster()};
};

}  // namespace ostrel
