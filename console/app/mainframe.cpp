// The main frame: its window, and where each command goes.
#include "console/app/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "console/app/aboutdlg.h"
#include "console/app/desktoptray.h"
#include "console/app/logindlg.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/busydlg.h"
#include "console/core/gui/desktopstacking.h"
#include "console/core/gui/errorbox.h"
#include "console/core/makercontact.h"
#include "console/core/traymenu.h"
#include "console/history/gui/yorewirehost.h"
#include "console/inventory/gui/exportoptionsdlg.h"
#include "console/inventory/gui/licenceframe.h"
#include "console/inventory/gui/licenceview.h"
#include "console/inventory/gui/querysheet.h"
#include "console/inventory/querymanager.h"
#include "console/network/gui/childframe.h"
#include "console/network/gui/leftview.h"
#include "console/network/gui/ostrelview.h"
#include "console/network/gui/systeminfodlg.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/gui/preferencesheet.h"
#include "console/notes/notestore.h"

namespace ostrel {
namespace {

constexpr int kProgressStepMs = 500;
constexpr int kProgressMax = 10;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

const ServerAddress kNoServer;

constexpr char kRefreshInProgress[] = "Previous refresh is in progress and it is waiting for response from server.";

}  // namespace

// Runs a function later on the frame's thread; what the request workers
// hand over arrives this way.
UiPoster CMainFrame::MakePoster() {
  return [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
}

CMainFrame::CMainFrame(bool trayHost, const ServerAddress* server, QWidget* parent)
    : QMainWindow(parent),
      server_(server ? server : &kNoServer),
      queryReporter_(std::make_unique<DesktopQueryReporter>([this](const QString& text) { m_inform(text); })),
      queryManager_(std::make_unique<CQueryManager>([this] { return server_->addr(); }, *queryReporter_)),
      yorewire_(std::make_unique<YorewireHost>(this)),
      doc_([this] { return server_->requestEndpoint(); }, MakePoster(), login_.AccountName()) {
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
  login_.askPassword = [this] { return m_askPassword(); };
  login_.inform = [this](const std::string& text) { m_inform(QString::fromStdString(text)); };
  doc_.SetMessageSink([this](const RequestMessage& m) { ShowRequestMessage(m); });
  doc_.SetRefreshWatcher([this](bool running) { ShowProgress(running); });
  queryManager_->m_onSaved = [post = MakePoster(), this] {
    post([this] { doc_.UpdateAllViews(kHintRebuildQueries); });
  };

  setWindowTitle(Text(kProductName));
  // The notes and the history window stand above it (desktopstacking.h).
  StandAsMain(*this);
  // Long operations show the busy window over the frame.
  CBusyDlg::Instance().SetMainWindow(this);
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  CreateActions();
  notes_ = std::make_unique<ConsoleNotes>(
      doc_, MakePoster(), [this](const std::string& text) { m_inform(QString::fromStdString(text)); }, this);
  tray_ = std::make_unique<DesktopTray>(trayHost, *this, *this, notes_->Store());
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  // Placed in the middle of the screen, to come up maximized when first shown.
  resize(302, 244);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(151, 122));
  connect(&progressTimer_, &QTimer::timeout, this, [this] { progress_->setValue(state_.StepProgress()); });
}

// The notes are saved and their sends waited for before the frame's own
// parts go; then the windows, which read the members below while they close.
CMainFrame::~CMainFrame() {
  notes_.reset();
  tray_->Hide();
  delete licence_;
  delete network_;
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
  AddAction(ID_EXIT_TO_TRAY, "E&xit to Tray", [this] { tray_->PutAway(); });
  AddAction(ID_QUIT, "&Quit", [this] { OnQuit(); });
  AddAction(ID_VIEW_SYSTEM_INFO, "System &Information", [this] { OnViewSystemInfo(); });
  AddAction(ID_LICENCE, "&Licence", [this] { OnLicence(); });
  AddAction(ID_VIEW_REFRESH, "&Refresh", [this] { OnViewRefresh(); })->setShortcut(QKeySequence(Qt::Key_F5));
  AddAction(ID_QUERY_DATABASE, "&Query Database...", [this] { OnQuery(); });
  AddAction(ID_CLEAR_QUERY, "&Clear Query", [this] { doc_.ClearQueries(); });
  AddAction(ID_NEW_MESSAGE, "&Message", [this] { PostCommand(ID_NEW_NOTE); });
  AddAction(ID_ABOUT, "&About...", [this] { OnAbout(); });
  // The tray's own commands.
  handlers_[ID_MY_NETWORK] = [this] { OnMyNetwork(); };
  handlers_[ID_NEW_NOTE] = [this] { GetNoteStore().NewNote(); };
  handlers_[ID_SHOW_ALL] = [this] {
    GetNoteStore().LoadNotes(NOTE_SHOWN);
    GetNoteStore().LoadNotes(NOTE_HIDDEN);
  };
  handlers_[ID_HIDE_ALL] = [this] { GetNoteStore().HideAll(); };
  handlers_[ID_PREFERENCES] = [this] { OnPreferences(); };
  handlers_[ID_TAVROLIX] = [this] {
    if (!StartTavrolix()) m_inform(Text(kTavrolixFailed));
  };
  handlers_[ID_QUERY] = [this] { OnQuery(); };
  handlers_[ID_YOREWIRE] = [this] { yorewire_->OnYorewire(); };
  handlers_[ID_MY_SYSTEM] = [this] { OnSystemInfo(); };
  // Posted by the views.
  handlers_[ID_REFRESH] = [this] { OnRefresh(); };
}

void CMainFrame::CreateMenus() {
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
  message_ = new QLabel(QStringLiteral("Ready"), this);
  tray_->ShowTipIn(*message_);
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
  if (!NoteCommandAvailable(id, GetNoteStore().HasWindows())) return {};
  if (std::optional<std::uint16_t> note = HiddenNoteNumber(id))
    return [this, n = *note] { notes_->Store().OpenNote(n, false); };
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

// ---- the window ----------------------------------------------------------------

void CMainFrame::AddTrayIcon() {
  // Without a notification area the frame itself is the way in.
  if (!tray_->Show()) OnMyNetwork();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Closing puts the frame away; only Quit ends the console.
  event->ignore();
  tray_->PutAway();
}

// Notes and the history window stay above the frame by the hints they
// carry as the console's tool windows (desktopstacking.h): nothing here
// raises them when the frame comes to the front.
void CMainFrame::OnMyNetwork() {
  OpenNetworkWindow();
  showMaximized();
  raise();
  activateWindow();
  if (state_.TakeFirstShow()) doc_.RefreshOnceServerKnown();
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
  RunModal(ModalWindow::Query, [this] { ShowQuerySheet(*queryManager_, *this, this); });
}

// One sheet at a time; asked again, the open one comes forward.
void CMainFrame::OnPreferences() {
  if (preferences_) {
    preferences_->activateWindow();
    return;
  }
  CPreferencesSheet sheet(notes_->Windows().Host(), this);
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
  GetNoteStore().SaveAll();
  if (m_askYesNo(Text(kQuitQuestion))) Leave();
}

void CMainFrame::EndSession() {
  GetNoteStore().SaveAll();
  Leave();
}

void CMainFrame::Leave() {
  tray_->Hide();
  // exit(), not quit(): quit() would first ask every window to close, and the
  // frame only hides when asked.
  QApplication::exit(0);
}

void CMainFrame::OnRefresh() {
  if (!doc_.RefreshMachines()) m_inform(Text(kRefreshInProgress));
}

// The status bar's bar runs round while a machine-list refresh is under way.
void CMainFrame::ShowProgress(bool running) {
  progressTimer_.stop();
  if (running) {
    state_.StartProgress();
    progressTimer_.start(kProgressStepMs);
  } else {
    state_.StopProgress();
  }
  progress_->setValue(0);
}

// A second "&My System" while the report is collected does nothing.
void CMainFrame::OnSystemInfo() {
  myReport_.Start([this](MachineReport report) {
    RunModal(ModalWindow::SystemInformation, [this, &report] {
      CSystemInfoDlg dialog(std::move(report), doc_.Session().IsLoggedIn(), this);
      dialog.setWindowModality(Qt::WindowModal);
      ExecAboveNotes(dialog);
    });
  });
}

// ---- the windows over the document ------------------------------------------------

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

void CMainFrame::EnsureLogin(std::function<void()> then) { login_.EnsureLogin(doc_, std::move(then)); }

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

}  // namespace ostrel
