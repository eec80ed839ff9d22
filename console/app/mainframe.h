// CMainFrame: the console's main window. It carries the menus, the toolbar
// and the status bar with the refresh's progress, holds the windows over
// the document (the network window, the licence window), keeps the modal
// windows out of each other's way, and routes every command of the
// console, whichever menu, button or tray item gives it: the window's own
// here, the others to the part of the console that runs them (FrameOwner).
// It is created hidden and mostly seen as its tray icon; "&My Network"
// shows it, and Close puts it away.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/app/frameowner.h"
#include "console/core/framestate.h"
#include "console/core/gui/framecommands.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;

namespace ostrel {

class CChildFrame;
class CLicenceFrm;
class COstrelDoc;

class CMainFrame : public QMainWindow, public FrameCommands {
  Q_OBJECT

 public:
  // The frame calls on neither until its first command runs.
  CMainFrame(FrameOwner& owner, COstrelDoc& doc, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // FrameCommands.
  bool PostCommand(unsigned id) override;
  bool IsCommandEnabled(unsigned id) const override;
  void ShowRequestMessage(const RequestMessage& message) override { m_requestMessage(message); }
  void EnsureLogin(std::function<void()> then) override { owner_.EnsureLogin(std::move(then)); }
  void ExportMachines(const std::vector<std::string>& names, QWidget* parent) override;

  // How questions and messages reach the user; tests answer them.
  std::function<bool(const QString& question)> m_askYesNo;
  std::function<void(const QString& text)> m_inform;
  // The boxes of requests to the server, with or without the information icon.
  std::function<void(const RequestMessage& message)> m_requestMessage;
  // Runs the export options for machines (wire text) over a window.
  std::function<void(const std::vector<std::string>& names, QWidget* parent)> m_exportMachines;

  FrameState& State() { return state_; }
  // Opens one of the modal windows that keep each other out; while another
  // is open, only that one comes forward.
  void RunModal(ModalWindow which, const std::function<void()>& run);
  // The status bar's bar runs round while a machine-list refresh is under way.
  void ShowProgress(bool running);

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
  QAction* AddAction(unsigned id, const QString& text, std::function<void()> handler = {});
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  // The command's handler now; none when it cannot run.
  std::function<void()> Handler(unsigned id) const;

  void OnAbout();
  void OnQuit();
  void OnRefresh();
  void OnLicence();
  void OpenLicenceWindow();
  QMdiSubWindow* ActiveChild() const;
  void OnViewSystemInfo();
  void OnViewRefresh();
  void OnExport();

  FrameOwner& owner_;
  COstrelDoc& doc_;
  FrameState state_;
  QMdiArea* mdi_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* message_ = nullptr;
  std::map<unsigned, QAction*> actions_;
  std::map<unsigned, std::function<void()>> handlers_;  // the window's own commands
  QTimer progressTimer_;                                // 4: the running progress of a refresh
  QPointer<CChildFrame> network_;
  QPointer<CLicenceFrm> licence_;
};

}  // namespace ostrel
