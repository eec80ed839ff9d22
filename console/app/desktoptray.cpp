// The tray icon or its plain menu, and where the main window goes away to.
#include "console/app/desktoptray.h"

#include <QAction>
#include <QApplication>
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
#include "console/core/gui/x11desktop.h"
#include "console/core/profile.h"
#include "console/core/traymenu.h"
#include "console/notes/notestore.h"
#include "platform/launcher.h"

namespace ostrel {
namespace {

// The menu bar's menu of the tray's commands, named as the tray menu's banner.
constexpr char kTrayCommandsMenu[] = "&Ostrel";
constexpr char kNotesToFront[] = "Notes to &Front";
// How often a new icon's tray is looked at, until it is seen.
constexpr int kSightStepMs = 200;

// The X server's view of the tray: the window that owns the tray of the
// icon's screen, and the icon's own window, which the tray host maps
// inside its own. Where the icon is no window of ours (a host that draws
// the icons itself) the host is taken at its word.
TraySightings LookAtTray() {
  xcb_connection_t* c = x11::Connection();
  QWidget* icon = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("QSystemTrayIconSys")) icon = w;
  if (!c || !icon) return {true, true};
  const xcb_window_t id = x11::WindowOf(*icon);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(x11::ScreenNumber(c, x11::RootOf(c, id)));
  const xcb_window_t host = x11::SelectionOwner(c, selection.c_str());
  return {host != XCB_WINDOW_NONE && x11::IsViewable(c, host), x11::IsViewable(c, id)};
}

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
    : m_lookAtTray(LookAtTray),
      trayHost_(trayHost),
      window_(window),
      commands_(commands),
      notes_(notes) {
  notes_.SetWaitingWatcher([this] { SetLook(look_); });
  sightTimer_.setInterval(kSightStepMs);
  connect(&sightTimer_, &QTimer::timeout, this, [this] { LookAtTheTray(); });
  if (!trayHost_) AddCommandsMenu();
}

// The notes outlive the tray.
DesktopTray::~DesktopTray() {
  notes_.SetWaitingWatcher({});
  Hide();
}

// Without a notification area the tray menu is the window's first menu.
void DesktopTray::AddCommandsMenu() {
  QMenuBar* bar = window_.menuBar();
  commandsMenu_ = new QMenu(QString::fromUtf8(kTrayCommandsMenu), bar);
  bar->insertMenu(bar->actions().value(0), commandsMenu_);
  connect(commandsMenu_, &QMenu::aboutToShow, this, [this] { FillPlainMenu(*commandsMenu_); });
  FillPlainMenu(*commandsMenu_);
}

bool DesktopTray::Show(std::function<void()> unseen) {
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
  unseen_ = std::move(unseen);
  sinceShown_.start();
  LookAtTheTray();
  return true;
}

// Until the tray is seen, or the wait for it is over.
void DesktopTray::LookAtTheTray() {
  switch (JudgeTray(m_lookAtTray(), static_cast<int>(sinceShown_.elapsed()))) {
    case TraySight::Seen: sightTimer_.stop(); return;
    case TraySight::NotYet:
      if (!sightTimer_.isActive()) sightTimer_.start();
      return;
    case TraySight::Unseen: sightTimer_.stop(); return DoWithoutTray();
  }
}

// The tray turned out to be nobody's to see: the console does without, as
// on a desktop that has none.
void DesktopTray::DoWithoutTray() {
  trayHost_ = false;
  icon_.reset();
  plainMenu_.reset();
  AddCommandsMenu();
  SetLook(look_);
  if (unseen_) unseen_();
}

void DesktopTray::Hide() {
  if (icon_) icon_->hide();
}

// The tip says too how many received notes wait in the "&Show" list.
void DesktopTray::SetLook(const TrayLook& look) {
  look_ = look;
  const std::string waiting = WaitingNotesText(notes_.WaitingNotes());
  if (pane_ && !trayHost_) pane_->setText(QString::fromStdString(TrayTip(look) + (waiting.empty() ? "" : " - " + waiting)));
  if (!icon_) return;
  icon_->setIcon(ArtworkIcon(look.connected ? Artwork::TrayConnected : Artwork::TrayDetecting));
  icon_->setToolTip(QString::fromStdString(TrayTip(look) + (waiting.empty() ? "" : "\n" + waiting)));
}

// The status bar's message pane says "Ready" with a tray; without one it
// says what the tip would: the server followed, or that none was found yet.
void DesktopTray::ShowTipIn(QLabel& pane) {
  pane_ = &pane;
  SetLook(look_);
}

// The plain form is filled afresh each time it is about to show.
void DesktopTray::FillPlainMenu(QMenu& menu) {
  menu.clear();
  for (QObject* child : menu.children())
    if (qobject_cast<QMenu*>(child)) child->deleteLater();
  ostrel::FillPlainMenu(menu, *TrayModel(notes_, commands_), [this](unsigned id) { commands_.PostCommand(id); });
  if (&menu != commandsMenu_) return;
  // The tray's click has no tray here: its command stands beside Hide All.
  auto* toFront = new QAction(QString::fromUtf8(kNotesToFront), &menu);
  toFront->setEnabled(commands_.IsCommandEnabled(ID_NOTES_TO_FRONT));
  connect(toFront, &QAction::triggered, this, [this] { commands_.PostCommand(ID_NOTES_TO_FRONT); });
  QAction* hideAll = nullptr;
  for (QAction* a : menu.actions())
    if (a->data().toUInt() == ID_HIDE_ALL) hideAll = a;
  menu.insertAction(hideAll, toFront);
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
