// DesktopTray: the console on the desktop, and the one place that knows
// whether the desktop has a notification area. With one, the console lives
// there as its tray icon: the server link's look gives the icon its picture
// and tip, a click brings the notes forward, a double click runs the
// default command, and the tray menu opens, drawn by the console, or as a
// plain menu for tray hosts that draw menus themselves. Without one, the
// main window is the way in: it shows at start, its status bar tells what
// the tip would, and the tray menu, as the tray would build it, is the first
// menu of its menu bar, so every command of the console can be reached; it
// also holds "Notes to &Front", the tray click's command. A tray nobody can
// see counts as none (traysight.h).
//
// Putting the main window away hides it to the tray, or minimises it where
// there is none; either way the notes stay on the screen: while the window
// is minimised, by the window manager's button too, they stand apart from
// its group (desktopstacking.h, the window's standing).
//
// Also the desktop's side of the tray's Tavrolix item.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <memory>

#include "console/core/gui/framecommands.h"
#include "console/core/link/linkstate.h"
#include "console/core/traysight.h"

class QLabel;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

namespace ostrel {

class CNoteStore;

// Starts Tavrolix, the program the sibling suite names machine-wide (group
// "Path", key "kldft" of its settings); false when none is named or it
// cannot start.
bool StartTavrolix();

class DesktopTray : public QObject {
  Q_OBJECT

 public:
  // `trayHost`: the desktop has a notification area. The menu runs its
  // commands through `commands`, lists the hidden notes of `notes`, and
  // without a tray host stands first in the window's menu bar.
  DesktopTray(bool trayHost, QMainWindow& window, FrameCommands& commands, CNoteStore& notes);
  ~DesktopTray() override;

  // Start-up: the icon appears; false, nothing shown, without a tray host.
  // A tray host nobody sees (traysight.h) turns out to be none a few
  // seconds later: the icon goes, the window's menu bar and status bar take
  // the tray's place, and `unseen` runs (it shows the window).
  bool Show(std::function<void()> unseen = {});
  void Hide();
  // The server link's look; without a tray its tip goes to `pane`.
  void SetLook(const TrayLook& look);
  void ShowTipIn(QLabel& pane);
  // The tray menu as it is now, at the point; its command runs.
  unsigned ShowMenu(QPoint at);
  // Close and "Exit to Tray": hidden to the tray, or minimised.
  void PutAway();

  QSystemTrayIcon* Icon() const { return icon_.get(); }
  // The menu bar's menu of the tray's commands (null with a tray).
  QMenu* CommandsMenu() const { return commandsMenu_; }

  // What can be seen of the tray now: the X server's answer by default;
  // tests give their own.
  std::function<TraySightings()> m_lookAtTray;

 private:
  void OnActivated(int reason);
  void FillPlainMenu(QMenu& menu);
  void AddCommandsMenu();
  void LookAtTheTray();
  void DoWithoutTray();

  bool trayHost_;
  QMainWindow& window_;
  FrameCommands& commands_;
  CNoteStore& notes_;
  TrayLook look_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> plainMenu_;  // for hosts that draw the menu
  QMenu* commandsMenu_ = nullptr;
  QLabel* pane_ = nullptr;
  // While the icon is new in a tray nobody may see.
  QTimer sightTimer_;
  QElapsedTimer sinceShown_;
  std::function<void()> unseen_;
};

}  // namespace ostrel
