// The tray icon or its plain menu, and where the main window goes away to.
#include "console/app/desktoptray.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QUrl>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/core/framestate.h"
#include "console/core/gui/desktopstacking.h"
#include "console/core/gui/settingsprofile.h"
#include "console/core/profile.h"
#include "console/core/traymenu.h"
#include "console/notes/notestore.h"
#include "platform/launcher.h"

namespace ostrel {
namespace {

// The menu bar's menu of the tray's commands, named as the tray menu's banner.
constexpr char kTrayCommandsMenu[] = "&Ostrel";

// Tray hosts that speak the status-notifier protocol draw the tray's menu
// themselves from a plain menu; the others leave the menu to us.
bool TrayHostDrawsMenus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (!bus.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher")) return false;
  QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         bus);
  return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

std::unique_ptr<OwnerMenuModel> TrayModel(const CNoteStore& notes, const FrameCommands& commands) {
  return BuildTrayMenuModel(notes.HiddenNotes(), DefaultTrayCommand(GetProfileInt(ProfileKey::Default)),
                            [&commands](unsigned id) { return commands.IsCommandEnabled(id); });
}

}  // namespace

// Tavrolix, the sibling suite's program, is named machine-wide by its own
// settings: group "Path", key "kldft" of /etc/xdg/Varnok/Kelvadra.ini, read
// as typed, as the profile is (a path may hold ";", "," or "\"). A program
// runs in its own folder; anything else opens as a document.
bool StartTavrolix() {
  QSettings kelvadra(LiteralIniFormat(), QSettings::SystemScope, "Varnok", "Kelvadra");
  QString path = kelvadra.value("Path/kldft").toString();
  switch (DecideTavrolix(path.toStdString())) {
    case TavrolixLaunch::RunInFolder:
      return LaunchDetached(path.toStdString(), {}, QFileInfo(path).absolutePath().toStdString());
    case TavrolixLaunch::OpenAsDocument: return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    case TavrolixLaunch::None: break;
  }
  return false;
}

DesktopTray::DesktopTray(bool trayHost, QMainWindow& window, FrameCommands& commands, CNoteStore& notes)
    : trayHost_(trayHost), window_(window), commands_(commands), notes_(notes) {
  if (trayHost_) return;
  // Without a notification area the tray menu is the window's first menu.
  QMenuBar* bar = window_.menuBar();
  commandsMenu_ = new QMenu(QString::fromUtf8(kTrayCommandsMenu), bar);
  bar->insertMenu(bar->actions().value(0), commandsMenu_);
  connect(commandsMenu_, &QMenu::aboutToShow, this, [this] { FillPlainMenu(*commandsMenu_); });
  FillPlainMenu(*commandsMenu_);
}

DesktopTray::~DesktopTray() { Hide(); }

bool DesktopTray::Show() {
  if (!trayHost_) return false;
  icon_ = std::make_unique<QSystemTrayIcon>(this);
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason why) { OnActivated(static_cast<int>(why)); });
  if (TrayHostDrawsMenus()) {
    plainMenu_ = std::make_unique<QMenu>();
    connect(plainMenu_.get(), &QMenu::aboutToShow, this, [this] { FillPlainMenu(*plainMenu_); });
    FillPlainMenu(*plainMenu_);
    icon_->setContextMenu(plainMenu_.get());
  }
  SetLook(look_);
  icon_->show();
  return true;
}

void DesktopTray::Hide() {
  if (icon_) icon_->hide();
}

void DesktopTray::SetLook(const TrayLook& look) {
  look_ = look;
  if (pane_) pane_->setText(QString::fromStdString(TrayTip(look)));
  if (!icon_) return;
  icon_->setIcon(ArtworkIcon(look.connected ? Artwork::TrayConnected : Artwork::TrayDetecting));
  icon_->setToolTip(QString::fromStdString(TrayTip(look)));
}

// The status bar's message pane says "Ready" with a tray; without one it
// says what the tip would: the server followed, or that none was found yet.
void DesktopTray::ShowTipIn(QLabel& pane) {
  if (trayHost_) return;
  pane_ = &pane;
  SetLook(look_);
}

// The plain form is filled afresh each time it is about to show.
void DesktopTray::FillPlainMenu(QMenu& menu) {
  menu.clear();
  for (QObject* child : menu.children())
    if (qobject_cast<QMenu*>(child)) child->deleteLater();
  ostrel::FillPlainMenu(menu, *TrayModel(notes_, commands_), [this](unsigned id) { commands_.PostCommand(id); });
}

unsigned DesktopTray::ShowMenu(QPoint at) {
  COwnerMenu menu(TrayModel(notes_, commands_), &window_);
  unsigned id = menu.TrackPopupMenu(at);
  if (id) commands_.PostCommand(id);
  return id;
}

void DesktopTray::OnActivated(int reason) {
  switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger:
      notes_.BringAllToTop();
      break;
    case QSystemTrayIcon::DoubleClick:
      commands_.PostCommand(DefaultTrayCommand(GetProfileInt(ProfileKey::Default)));
      break;
    case QSystemTrayIcon::Context:
      if (!plainMenu_) ShowMenu(QCursor::pos());
      break;
    default:
      break;
  }
}

void DesktopTray::PutAway() {
  if (icon_ && icon_->isVisible()) {
    window_.hide();
    return;
  }
  // The notes stay on the screen: they leave the window's group first, as
  // the window's standing has them do when the window manager minimises it.
  SetToolWindowsApart(true);
  window_.showMinimized();
}

}  // namespace ostrel
