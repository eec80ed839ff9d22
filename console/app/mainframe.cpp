// The main frame: its window, commands, timers and tray.
#include "console/app/mainframe.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "console/core/backup.h"
#include "console/core/errorlog.h"
#include "console/app/aboutdlg.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/busydlg.h"
#include "console/core/gui/desktopstacking.h"
#include "console/network/gui/childframe.h"
#include "console/core/gui/errorbox.h"
#include "console/network/gui/leftview.h"
#include "console/app/logindlg.h"
#include "console/core/controls/gui/ownermenuwindow.h"
#include "console/core/gui/settingsprofile.h"
#include "console/app/splashdlg.h"
#include "console/core/localmachine.h"
#include "console/inventory/gui/exportoptionsdlg.h"
#include "console/inventory/gui/licenceframe.h"
#include "console/inventory/gui/licenceview.h"
#include "console/network/gui/ostrelview.h"
#include "console/network/gui/systeminfodlg.h"
#include "console/core/profile.h"
#include "console/core/recordfile.h"
#include "console/core/startdir.h"
#include "console/core/link/serveraddress.h"
#include "console/core/traymenu.h"
#include "console/inventory/gui/querysheet.h"
#include "console/inventory/querymanager.h"
#include "console/inventory/gui/remoteinstallhooks.h"
#include "console/notes/gui/notewindowhost.h"
#include "console/notes/gui/preferencesheet.h"
#include "console/history/gui/yorewirehost.h"
#include "console/notes/notestore.h"
#include "platform/launcher.h"

namespace ostrel {
namespace {

constexpr int kSplashMs = 2000;
constexpr int kProgressStepMs = 500;
constexpr int kProgressMax = 10;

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

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

const ServerAddress kNoServer;

// The PC picker offers the machines of the latest machine list of this
// session; while there is none, the frame fetches one.
class MachineListNames final : public PcNameSource {
 public:
  explicit MachineListNames(CMainFrame& frame) : frame_(frame) {}
  std::optional<std::vector<std::string>> PcNames() const override { return frame_.LastMachineNames(); }
  void FetchPcNames(Arrived arrived) override { frame_.FetchMachineList(std::move(arrived)); }

 private:
  CMainFrame& frame_;
};

// The menu bar's menu of the tray's commands, named as the tray menu's banner.
constexpr char kTrayCommandsMenu[] = "&Ostrel";
constexpr char kRefreshInProgress[] = "Previous refresh is in progress and it is waiting for response from server.";
constexpr char kPasswordNotSendable[] = "The password holds a character that cannot be sent to the server.";

}  // namespace

// The query client's messages: a refused field to the user, failures of the
// exchange to the error log.
class FrameQueryReporter : public QueryReporter {
 public:
  explicit FrameQueryReporter(CMainFrame& frame) : frame_(frame) {}
  void ShowRefusal(const std::string& utf8Text) override { frame_.m_inform(QString::fromStdString(utf8Text)); }
  void WriteErrorLog(const std::string& text, int code) override { ostrel::WriteErrorLog(text, code); }

 private:
  CMainFrame& frame_;
};

// Runs a function later on the frame's thread; what the request workers
// hand over arrives this way.
UiPoster CMainFrame::MakePoster() {
  return [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
}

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

CMainFrame::CMainFrame(bool trayHost, const ServerAddress* server, QWidget* parent)
    : QMainWindow(parent),
      trayHost_(trayHost),
      server_(server ? server : &kNoServer),
      queryReporter_(std::make_unique<FrameQueryReporter>(*this)),
      queryManager_(std::make_unique<CQueryManager>([this] { return server_->addr(); }, *queryReporter_)),
      yorewire_(std::make_unique<YorewireHost>(this)),
      remoteInstall_(std::make_unique<CRemoteInstall>(DesktopRemoteInstallHooks(this), CRemoteInstall::Options{})),
      loginSettings_(LoadLoginSettings(&loginSettingsProblem_)),
      doc_([this] { return server_->requestEndpoint(); }, MakePoster(),
           loginSettings_ ? loginSettings_->accountName : std::string()) {
  doc_.SetMessageSink([this](const RequestMessage& m) { ShowRequestMessage(m); });
  queryManager_->m_onSaved = [post = MakePoster(), this] { post([this] { OnQuerySaved(); }); };
  setWindowTitle(Text(kProductName));
  // Long operations show the busy window over the frame.
  CBusyDlg::Instance().SetMainWindow(this);
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  // Placed in the middle of the screen, to come up maximized when first shown.
  resize(302, 244);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(151, 122));

  m_askYesNo = [this](const QString& question) {
    return ShowMessageBox(this, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  m_inform = [this](const QString& text) { ShowMessageBox(this, QMessageBox::Information, text); };
  m_requestMessage = [this](const RequestMessage& message) {
    // Plain text: some of these words may one day carry a peer's text.
    ShowMessageBox(this, message.icon ? QMessageBox::Information : QMessageBox::NoIcon, Text(message.text.c_str()),
                   QMessageBox::Ok, QMessageBox::NoButton, Qt::WindowModal);
  };
  m_exportMachines = [this](const std::vector<std::string>& names, QWidget* parent) {
    RunExportOptions([this] { return doc_.ServerEndpoint(); }, names, doc_.Session().IsLoggedIn(), parent);
  };
  m_askPassword = [this]() -> std::optional<std::string> {
    CLoginDlg login(this);
    login.setWindowModality(Qt::WindowModal);
    if (ExecAboveNotes(login) != QDialog::Accepted) return std::nullopt;
    std::optional<std::string> password = login.TakePassword();
    if (!password) m_inform(Text(kPasswordNotSendable));
    return password;
  };

  splashTimer_.setSingleShot(true);
  connect(&splashTimer_, &QTimer::timeout, this, [this] { OnSplashTimer(); });
  connect(&progressTimer_, &QTimer::timeout, this, [this] { OnProgressTimer(); });
  OpenNoteStore();
  if (trayCommands_) FillPlainTrayMenu(*trayCommands_);
}

// The store saves the open notes and waits for sends under way before the
// frame's own parts go; then the windows, which read the members below while
// they close.
CMainFrame::~CMainFrame() {
  notes_.reset();
  // The note windows the store closed go now, while their host is here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  RemoveTrayIcon();
  delete licence_;
  delete network_;
}

// "PostData" in the start directory. A file that cannot be read is kept
// aside, never written over; the console then starts with no notes.
void CMainFrame::OpenNoteStore() {
  NoteStorage storage = OpenNoteStorage(StartPath(kNoteStoreFile));
  storeProblem_ = std::move(storage.tellUser);
  auto server = [this] { return doc_.ServerEndpoint(); };
  notes_ = std::make_unique<CNoteStore>(std::move(storage.file), nullptr,
                                        std::make_unique<WorkerNoteSender>(server, MakePoster()));
  notes_->SetInform([this](const std::string& text) { m_inform(QString::fromStdString(text)); });
  notes_->SetStorageProblem(storage.unusable);
  pcNames_ = std::make_unique<MachineListNames>(*this);
  noteWindows_ = std::make_unique<CNoteWindows>(DesktopNoteWindowHost(notes_.get(), pcNames_.get(), this));
  notes_->SetWindowFactory(noteWindows_.get());
  if (QScreen* screen = QApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    notes_->SetScreen({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  }
}

// ---- commands ----------------------------------------------------------------

QAction* CMainFrame::AddAction(unsigned id, const QString& text, std::function<void()> handler) {
  auto* action = new QAction(text, this);
  action->setData(id);
  action->setEnabled(static_cast<bool>(handler));
  connect(action, &QAction::triggered, this, [this, id] { PostCommand(id); });
  actions_[id] = action;
  if (handler) handlers_[id] = std::move(handler);
  return action;
}

// Every command has its place from the start; those whose windows are not
// there yet stay disabled.
void CMainFrame::CreateActions() {
  // Enabled by the active pane, when the menu opens.
  AddAction(ID_EXPORT, "&Export...", [this] { OnExport(); })->setEnabled(false);
  AddAction(ID_EXIT_TO_TRAY, "E&xit to Tray", [this] { OnExitToTray(); });
  AddAction(ID_QUIT, "&Quit", [this] { OnQuit(); });
  AddAction(ID_VIEW_SYSTEM_INFO, "System &Information", [this] { OnViewSystemInfo(); });
  AddAction(ID_LICENCE, "&Licence", [this] { OnLicence(); });
  AddAction(ID_VIEW_REFRESH, "&Refresh", [this] { OnViewRefresh(); })->setShortcut(QKeySequence(Qt::Key_F5));
  AddAction(ID_QUERY_DATABASE, "&Query Database...", [this] { OnQuery(); });
  AddAction(ID_CLEAR_QUERY, "&Clear Query", [this] { OnClearQuery(); });
  AddAction(ID_NEW_MESSAGE, "&Message", [this] { PostCommand(ID_NEW_NOTE); });
  AddAction(ID_ABOUT, "&About...", [this] { OnAbout(); });
  // The tray's own commands.
  handlers_[ID_MY_NETWORK] = [this] { OnMyNetwork(); };
  handlers_[ID_NEW_NOTE] = [this] { notes_->NewNote(); };
  handlers_[ID_SHOW_ALL] = [this] {
    notes_->LoadNotes(NOTE_SHOWN);
    notes_->LoadNotes(NOTE_HIDDEN);
  };
  handlers_[ID_HIDE_ALL] = [this] { notes_->HideAll(); };
  handlers_[ID_PREFERENCES] = [this] { OnPreferences(); };
  handlers_[ID_TAVROLIX] = [this] { OnTavrolix(); };
  handlers_[ID_QUERY] = [this] { OnQuery(); };
  handlers_[ID_YOREWIRE] = [this] { yorewire_->OnYorewire(); };
  handlers_[ID_MY_SYSTEM] = [this] { OnSystemInfo(); };
  // Posted by the views.
  handlers_[ID_REFRESH] = [this] { OnRefresh(); };
}

void CMainFrame::CreateMenus() {
  if (!trayHost_) {
    // Without a notification area the tray menu is the window's first menu.
    trayCommands_ = menuBar()->addMenu(Text(kTrayCommandsMenu));
    connect(trayCommands_, &QMenu::aboutToShow, this, [this] { FillPlainTrayMenu(*trayCommands_); });
  }
  QMenu* action = menuBar()->addMenu("&Action");
  connect(action, &QMenu::aboutToShow, this, [this] { Action(ID_EXPORT)->setEnabled(ExportAllowed()); });
  action->addAction(Action(ID_EXPORT));
  action->addSeparator();
  action->addAction(Action(ID_EXIT_TO_TRAY));
  action->addAction(Action(ID_QUIT));
  QMenu* view = menuBar()->addMenu("&View");
  view->addAction(Action(ID_VIEW_SYSTEM_INFO));
  view->addAction(Action(ID_LICENCE));
  view->addSeparator();
  view->addAction(Action(ID_VIEW_REFRESH));
  QMenu* query = menuBar()->addMenu("&Query");
  query->addAction(Action(ID_QUERY_DATABASE));
  query->addAction(Action(ID_CLEAR_QUERY));
  menuBar()->addMenu("&Tools")->addAction(Action(ID_NEW_MESSAGE));
  menuBar()->addMenu("&Help")->addAction(Action(ID_ABOUT));
}

void CMainFrame::CreateToolBar() {
  QToolBar* bar = addToolBar("Toolbar");
  bar->setObjectName("toolbar");
  bar->setMovable(false);
  bar->setIconSize(QSize(28, 32));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const struct {
    unsigned id;
    const char* text;
    Artwork art;
  } buttons[] = {{ID_NEW_MESSAGE, "New Note", Artwork::ToolbarNewNote},
                 {ID_VIEW_SYSTEM_INFO, "Sys Info", Artwork::ToolbarSysInfo},
                 {ID_LICENCE, "Licence", Artwork::ToolbarLicence},
                 {ID_VIEW_REFRESH, "Refresh", Artwork::ToolbarRefresh}};
  for (const auto& b : buttons) {
    // The toolbar's buttons share the menus' commands but carry their own short texts.
    auto* button = new QToolButton(bar);
    button->setDefaultAction(Action(b.id));
    button->setText(Text(b.text));
    button->setIcon(ArtworkIcon(b.art));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumSize(60, 53);
    bar->addWidget(button);
  }
}

void CMainFrame::CreateStatusBar() {
  // The message pane: "Ready", covered for a moment by menus' messages.
  // Without a tray it says instead what the tray icon's tip would: the
  // server followed, or that none has been found yet.
  message_ = new QLabel(trayHost_ ? QStringLiteral("Ready") : QString::fromStdString(TrayTip(look_)), this);
  statusBar()->addWidget(message_, 1);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, kProgressMax);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(QFontMetrics(statusBar()->font()).horizontalAdvance(QString(50, ' ')));
  statusBar()->addPermanentWidget(progress_);
}

QAction* CMainFrame::Action(unsigned id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// The note commands run only where note windows exist; a hidden note's item
// opens that note.
std::function<void()> CMainFrame::Handler(unsigned id) const {
  if (!NoteCommandAvailable(id, notes_->HasWindows())) return {};
  if (std::optional<std::uint16_t> note = HiddenNoteNumber(id)) return [this, n = *note] { notes_->OpenNote(n, false); };
  auto handler = handlers_.find(id);
  return handler == handlers_.end() ? std::function<void()>() : handler->second;
}

bool CMainFrame::IsCommandEnabled(unsigned id) const {
  if (!Handler(id)) return false;
  if (id == ID_EXPORT) return ExportAllowed();
  QAction* action = Action(id);
  return !action || action->isEnabled();
}

bool CMainFrame::PostCommand(unsigned id) {
  if (!IsCommandEnabled(id)) return false;
  // Like a posted command: it runs once the current event is over.
  QMetaObject::invokeMethod(this, Handler(id), Qt::QueuedConnection);
  return true;
}

// ---- the tray ------------------------------------------------------------------

void CMainFrame::AddTrayIcon() {
  if (!trayHost_) {
    // Without a notification area the frame itself is the way in.
    OnMyNetwork();
    return;
  }
  tray_ = std::make_unique<QSystemTrayIcon>(this);
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    OnTrayActivated(static_cast<int>(why));
  });
  if (TrayHostDrawsMenus()) {
    plainTrayMenu_ = std::make_unique<QMenu>();
    connect(plainTrayMenu_.get(), &QMenu::aboutToShow, this, [this] { FillPlainTrayMenu(*plainTrayMenu_); });
    FillPlainTrayMenu(*plainTrayMenu_);
    tray_->setContextMenu(plainTrayMenu_.get());
  }
  SetTrayLook(look_);
  tray_->show();
}

void CMainFrame::RemoveTrayIcon() {
  if (tray_) tray_->hide();
}

void CMainFrame::SetTrayLook(const TrayLook& look) {
  look_ = look;
  if (look.connected && std::exchange(refreshWaitsForServer_, false)) PostCommand(ID_REFRESH);
  if (!trayHost_) message_->setText(QString::fromStdString(TrayTip(look)));
  if (!tray_) return;
  tray_->setIcon(ArtworkIcon(look.connected ? Artwork::TrayConnected : Artwork::TrayDetecting));
  tray_->setToolTip(QString::fromStdString(TrayTip(look)));
}

namespace {

std::unique_ptr<OwnerMenuModel> TrayModel(const CMainFrame& frame) {
  return BuildTrayMenuModel(frame.GetNoteStore().HiddenNotes(), DefaultTrayCommand(GetProfileInt(ProfileKey::Default)),
                            [&frame](unsigned id) { return frame.IsCommandEnabled(id); });
}

}  // namespace

// The plain form is filled afresh each time it is about to show.
void CMainFrame::FillPlainTrayMenu(QMenu& menu) {
  menu.clear();
  for (QObject* child : menu.children())
    if (qobject_cast<QMenu*>(child)) child->deleteLater();
  FillPlainMenu(menu, *TrayModel(*this), [this](unsigned id) { PostCommand(id); });
}

unsigned CMainFrame::ShowTrayMenu(QPoint at) {
  COwnerMenu menu(TrayModel(*this), this);
  unsigned id = menu.TrackPopupMenu(at);
  if (id) PostCommand(id);
  return id;
}

void CMainFrame::OnTrayActivated(int reason) {
  switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger:
      notes_->BringAllToTop();
      break;
    case QSystemTrayIcon::DoubleClick:
      PostCommand(DefaultTrayCommand(GetProfileInt(ProfileKey::Default)));
      break;
    case QSystemTrayIcon::Context:
      if (!plainTrayMenu_) ShowTrayMenu(QCursor::pos());
      break;
    default:
      break;
  }
}

// ---- the window ----------------------------------------------------------------

void CMainFrame::PutAway() {
  if (tray_ && tray_->isVisible()) {
    hide();
    return;
  }
  // The notes stay on the screen: they leave the window's group first.
  SetToolWindowsApart(true);
  showMinimized();
}

// Minimised by the window manager too (its title bar's button): the notes
// it took along come back, and they rejoin the group when the window does.
void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) SetToolWindowsApart(isMinimized());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Closing puts the frame away; only Quit ends the console.
  event->ignore();
  PutAway();
}

void CMainFrame::OnExitToTray() { PutAway(); }

// Notes and the history window stay above the frame by the hints they
// carry as the console's tool windows (desktopstacking.h): nothing here
// raises them when the frame comes to the front.
void CMainFrame::OnMyNetwork() {
  OpenNetworkWindow();
  showMaximized();
  raise();
  activateWindow();
  if (state_.TakeFirstShow()) RefreshOnceServerKnown();
}

// Without a tray host the window shows at start, before the link has heard
// a server; a first refresh then waits for one rather than fail.
void CMainFrame::RefreshOnceServerKnown() {
  if (doc_.ServerEndpoint().addr != 0)
    PostCommand(ID_REFRESH);
  else
    refreshWaitsForServer_ = true;
}

void CMainFrame::FetchMachineList(PcNameSource::Arrived arrived) {
  listWaiters_.push_back(std::move(arrived));
  // One refresh answers every picker waiting, the one under way included.
  if (listWaiters_.size() == 1 && !doc_.Machines().IsBusy()) RefreshOnceServerKnown();
}

// Opens one of the modal windows that keep each other out; while another is
// open, only that one comes forward.
void CMainFrame::RunModal(ModalWindow which, const std::function<void()>& run) {
  if (!state_.BeginModal(which)) {
    if (QWidget* open = QApplication::activeModalWidget()) open->activateWindow();
    return;
  }
  run();
  state_.EndModal(which);
}

void CMainFrame::OnAbout() {
  RunModal(ModalWindow::About, [this] {
    CContactAboutDlg about(LoadMakerContact(), this);
    // Modal to the frame alone: the tray icon stays live, and its Quit is
    // then told to wait for the box.
    about.setWindowModality(Qt::WindowModal);
    ExecAboveNotes(about);
  });
}

void CMainFrame::OnQuery() {
  RunModal(ModalWindow::Query, [this] {
    ShowQuerySheet(*queryManager_, *this, this);
  });
}

void CMainFrame::OnQuerySaved() { UpdateActiveViews(kHintRebuildQueries); }

// One sheet at a time; asked again, the open one comes forward.
void CMainFrame::OnPreferences() {
  if (preferences_) {
    preferences_->activateWindow();
    return;
  }
  CPreferencesSheet sheet(noteWindows_->Host(), this);
  sheet.setWindowModality(Qt::WindowModal);
  preferences_ = &sheet;
  ExecAboveNotes(sheet);
}

void CMainFrame::OnQuit() {
  if (state_.AnyModalOpen()) {
    m_inform(Text(kCloseChildWindows));
    activateWindow();
    return;
  }
  notes_->SaveAll();
  if (m_askYesNo(Text(kQuitQuestion))) Leave();
}

void CMainFrame::EndSession() {
  notes_->SaveAll();
  Leave();
}

void CMainFrame::Leave() {
  RemoveTrayIcon();
  // exit(), not quit(): quit() would first ask every window to close, and the
  // frame only hides when asked.
  QApplication::exit(0);
}

void CMainFrame::OnTavrolix() {
  if (!StartTavrolix()) m_inform(Text(kTavrolixFailed));
}

void CMainFrame::OnClearQuery() { doc_.ClearQueries(); }

// ---- the network window -----------------------------------------------------------

CChildFrame* CMainFrame::NetworkWindow() const { return network_; }

// Made once; a window that was hidden anyhow comes back.
void CMainFrame::OpenNetworkWindow() {
  if (!network_) {
    network_ = new CChildFrame(*this, doc_);
    mdi_->addSubWindow(network_);
  } else if (!network_->isHidden()) {
    return;
  }
  network_->showMaximized();
}

// The MDI child that is active, or was last (the frame may be hidden);
// the network window when none has been yet.
QMdiSubWindow* CMainFrame::ActiveChild() const {
  if (QMdiSubWindow* current = mdi_->currentSubWindow()) return current;
  return network_;
}

void CMainFrame::UpdateActiveViews(int hint) {
  if (ActiveChild()) doc_.UpdateAllViews(hint);
}

// The system-information pane exports nothing; the tree only what it can;
// any other window whatever it shows.
bool CMainFrame::ExportAllowed() const {
  auto* child = qobject_cast<CChildFrame*>(ActiveChild());
  if (!child) return ActiveChild() != nullptr;
  if (child->ActivePane() == child->SystemInfo()) return false;
  return child->Tree()->CanExport();
}

void CMainFrame::OnViewSystemInfo() {
  // Only over a window of the document; the network window is made again
  // only when it has gone while another window remains.
  if (mdi_->subWindowList().isEmpty()) return;
  if (!network_) OpenNetworkWindow();
  mdi_->setActiveSubWindow(network_);
}

void CMainFrame::OnViewRefresh() {
  if (auto* child = qobject_cast<CMDIChildWnd*>(ActiveChild())) child->OnViewRefresh();
}

void CMainFrame::OnExport() {
  if (!ExportAllowed()) return;
  if (auto* child = qobject_cast<CMDIChildWnd*>(ActiveChild())) child->OnViewExport();
}

void CMainFrame::ExportMachines(const std::vector<std::string>& names, QWidget* parent) {
  m_exportMachines(names, parent ? parent : this);
}

void CMainFrame::OnRefresh() {
  if (doc_.Machines().IsBusy()) {
    m_inform(Text(kRefreshInProgress));
    return;
  }
  doc_.Machines().RemoveAll();
  doc_.Machines().StartRefresh([this](const MachineListResult& result) { OnMachineListReady(result); });
  progressTimer_.stop();
  state_.StartProgress();
  progress_->setValue(0);
  progressTimer_.start(kProgressStepMs);
}

void CMainFrame::OnMachineListReady(const MachineListResult& result) {
  if (state_.ProgressRunning()) {
    progressTimer_.stop();
    state_.StopProgress();
    progress_->setValue(0);
  }
  if (result.ok) {
    lastMachineNames_ = doc_.Machines().Names();
    UpdateActiveViews(kHintRebuildTree);
    doc_.SetSelectedPc({});
    UpdateActiveViews(kHintMachineData);
  }
  for (const PcNameSource::Arrived& arrived : std::exchange(listWaiters_, {}))
    arrived(result.ok ? lastMachineNames_ : std::nullopt);
  for (const RequestMessage& m : result.messages) ShowRequestMessage(m);
}

// Reading /proc, /sys, the package list and the printers takes a while
// (the print service may be slow to answer): the report is collected beside
// the window, and the dialog opens when it is in. A second "&My System"
// while it is collected does nothing.
void CMainFrame::OnSystemInfo() {
  myReport_.start([](CancelToken&) { return std::optional<MachineReport>(CollectLocalMachine()); },
                  [this](std::optional<MachineReport> report) {
                    // No thread for it: collected here, as it always could be.
                    if (!report) report = CollectLocalMachine();
                    RunModal(ModalWindow::SystemInformation, [this, &report] {
                      CSystemInfoDlg dialog(std::move(*report), doc_.Session().IsLoggedIn(), this);
                      dialog.setWindowModality(Qt::WindowModal);
                      ExecAboveNotes(dialog);
                    });
                  });
}

// ---- the administrator's login ------------------------------------------------------

void CMainFrame::OnLicence() {
  EnsureLogin([this] {
    // While the licence window is in front, "&Licence" is its "View All".
    if (licence_ && ActiveChild() == licence_) {
      licence_->View()->OnCommand(ID_VIEW_ALL);
      return;
    }
    OpenLicenceWindow();
  });
}

// One login at a time: while one runs, asking again does nothing.
void CMainFrame::EnsureLogin(std::function<void()> then) {
  if (doc_.Session().IsLoggedIn())
    then();
  else if (!doc_.LoginRunning())
    LogIn(std::move(then));
}

CLicenceFrm* CMainFrame::LicenceWindow() const { return licence_; }

// Over the document only: while no window of it is open there is nothing
// to open the licence window beside.
void CMainFrame::OpenLicenceWindow() {
  if (licence_) {
    mdi_->setActiveSubWindow(licence_);
    return;
  }
  if (mdi_->subWindowList().isEmpty()) return;
  licence_ = new CLicenceFrm(*this, doc_);
  mdi_->addSubWindow(licence_);
  licence_->View()->OnInitialUpdate();
  licence_->showMaximized();
}

// The password is asked and hashed here; the server is asked beside the
// window (the document's login), and `then` runs once it said yes.
void CMainFrame::LogIn(std::function<void()> then) {
  if (!loginSettings_) {
    m_inform(Text(("Unable to read the administrator settings: " + loginSettingsProblem_).c_str()));
    return;
  }
  std::optional<std::string> password = m_askPassword();
  if (!password) return;
  if (!CLoginClient::HashPassword(*password, loginSettings_->salt)) {
    m_inform(Text(kPasswordNotSendable));
    return;
  }
  doc_.LogIn(std::move(*password), [then = std::move(then)](bool ok) {
    if (ok) then();
  });
}

// ---- timers ----------------------------------------------------------------------

void CMainFrame::ShowSplash(std::function<void()> splashDone) {
  splashDone_ = std::move(splashDone);
  splash_ = new CSplashDlg(nullptr);
  splash_->setAttribute(Qt::WA_DeleteOnClose);
  splash_->show();
  splashTimer_.start(kSplashMs);
  yorewire_->Start();
}

void CMainFrame::OnSplashTimer() {
  if (splash_) splash_->close();
  notes_->LoadNotes(NOTE_SHOWN);
  if (auto done = std::exchange(splashDone_, {})) done();
  // Told once the console is up: showing the splash runs queued calls, so an
  // earlier box would sit under it and hold the start.
  if (!storeProblem_.empty())
    QMetaObject::invokeMethod(
        this, [this, text = std::exchange(storeProblem_, {})] { ShowErrorBox(text, 0, this); }, Qt::QueuedConnection);
}

void CMainFrame::OnProgressTimer() { progress_->setValue(state_.StepProgress()); }

// ---- what the server link hands over --------------------------------------------

void CMainFrame::OnNoteReceived(const ForwardedNote& note) { notes_->ReceiveNote(note); }
void CMainFrame::OnNoteReceipt(const Bytes& buffer) { notes_->ApplyReceipt(buffer); }

void CMainFrame::OnRemoteInstallJob(const Bytes& buffer, std::uint32_t from) { remoteInstall_->RunJob(buffer, from); }

void CMainFrame::OnStartBackup() { StartBackupProgram(GetProfileString(ProfileKey::BackupProgram)); }

void CMainFrame::OnForgetLogin() { doc_.ForgetLogin(); }

}  // namespace ostrel
