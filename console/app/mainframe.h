// CMainFrame: the console's main window. It carries the menus, the toolbar
// and the status bar with the refresh's progress, holds the windows over
// the document (the network window, the licence window), and routes every
// command of the console, whichever menu, button or tray item gives it, to
// the part that runs it. It is created hidden and mostly seen as its tray
// icon; "&My Network" shows it, and Close puts it away (desktoptray.h).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/app/consolenotes.h"
#include "console/core/framestate.h"
#include "console/core/gui/framecommands.h"
#include "console/core/link/serveraddress.h"
#include "console/core/localmachine.h"
#include "console/core/loginflow.h"
#include "console/core/ostreldoc.h"

class QAction;
class QDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;

namespace ostrel {

class CChildFrame;
class CLicenceFrm;
class CQueryManager;
class DesktopQueryReporter;
class DesktopTray;
class YorewireHost;

class CMainFrame : public QMainWindow, public FrameCommands {
  Q_OBJECT

 public:
  // `trayHost`: the desktop has a notification area for the tray icon.
  // `server`: the server the link follows (none: no server is ever known).
  explicit CMainFrame(bool trayHost, const ServerAddress* server = nullptr, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Start-up after the splash: the tray icon appears, or without a tray
  // host the frame itself.
  void AddTrayIcon();

  // FrameCommands.
  bool PostCommand(unsigned id) override;
  bool IsCommandEnabled(unsigned id) const override;
  void ShowRequestMessage(const RequestMessage& message) override { m_requestMessage(message); }
  void EnsureLogin(std::function<void()> then) override;
  void ExportMachines(const std::vector<std::string>& names, QWidget* parent) override;

  // The end of a desktop session, or a signal to stop: saves what the end of
  // a session saves and quits.
  void EndSession();

  // How questions and messages reach the user; tests answer them.
  std::function<bool(const QString& question)> m_askYesNo;
  std::function<void(const QString& text)> m_inform;
  // The boxes of requests to the server, with or without the information icon.
  std::function<void(const RequestMessage& message)> m_requestMessage;
  // Asks for the administrator password; none when the user cancels.
  std::function<std::optional<std::string>()> m_askPassword;
  // Runs the export options for machines (wire text) over a window.
  std::function<void(const std::vector<std::string>& names, QWidget* parent)> m_exportMachines;

  // Where the network window's requests and the login go: the server's
  // request port at the address the link follows. Tests put their own.
  void SetServerEndpoint(RequestEndpointFn endpoint) { doc_.SetServerEndpoint(std::move(endpoint)); }

  // The parts the frame's commands run.
  COstrelDoc& GetDocument() { return doc_; }
  ConsoleNotes& Notes() { return *notes_; }
  CNoteStore& GetNoteStore() { return notes_->Store(); }
  const CNoteStore& GetNoteStore() const { return notes_->Store(); }
  CNoteWindows& NoteWindows() { return notes_->Windows(); }
  DesktopTray& Tray() { return *tray_; }
  YorewireHost& Yorewire() { return *yorewire_; }
  FrameState& State() { return state_; }

  QMdiArea* MdiArea() const { return mdi_; }
  QAction* Action(unsigned id) const;
  // The status bar's message pane.
  QLabel* MessagePane() const { return message_; }
  // The network window in the frame, made at start and shown again by
  // "&My Network" should it ever have been hidden.
  void OpenNetworkWindow();
  CChildFrame* NetworkWindow() const;
  // The licence window, once opened (else null).
  CLicenceFrm* LicenceWindow() const;
  // Whether "&Action/&Export..." may run for the active pane.
  bool ExportAllowed() const;
  // "&My Network": the frame comes up maximized; the first time, the first
  // machine-list refresh starts.
  void OnMyNetwork();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* AddAction(unsigned id, const QString& text, std::function<void()> handler);
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  UiPoster MakePoster();
  // The command's handler now; none when it cannot run.
  std::function<void()> Handler(unsigned id) const;

  void RunModal(ModalWindow which, const std::function<void()>& run);
  void OnAbout();
  void OnQuery();
  void OnPreferences();
  void OnQuit();
  // Ends the event loop; the application then says CLIENT_DOWN and stops.
  void Leave();
  void OnRefresh();
  void ShowProgress(bool running);
  void OnSystemInfo();
  void OnLicence();
  void OpenLicenceWindow();
  QMdiSubWindow* ActiveChild() const;
  void OnViewSystemInfo();
  void OnViewRefresh();
  void OnExport();

  const ServerAddress* server_;
  FrameState state_;
  std::unique_ptr<DesktopQueryReporter> queryReporter_;
  std::unique_ptr<CQueryManager> queryManager_;
  QMdiArea* mdi_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* message_ = nullptr;
  std::map<unsigned, QAction*> actions_;
  std::map<unsigned, std::function<void()>> handlers_;
  QTimer progressTimer_;                    // 4: the running progress of a refresh
  std::unique_ptr<YorewireHost> yorewire_;  // with timer 5: the day's history item
  CLoginFlow login_;                        // the account and salt the server uses
  COstrelDoc doc_;                          // the machine list, a machine's report and the session
  QPointer<CChildFrame> network_;
  QPointer<CLicenceFrm> licence_;
  std::unique_ptr<ConsoleNotes> notes_;
  std::unique_ptr<DesktopTray> tray_;
  QPointer<QDialog> preferences_;
  // "&My System": this machine's report. Last: joined before the rest goes.
  LocalReportRequest myReport_{MakePoster()};
};

}  // namespace ostrel
