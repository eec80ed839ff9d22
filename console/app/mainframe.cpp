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
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/busydlg.h"
#include "console/core/gui/desktopstacking.h"
#include "console/core/gui/errorbox.h"
#include "console/core/makercontact.h"
#include "console/core/ostreldoc.h"
#include "console/core/traymenu.h"
#include "console/inventory/gui/exportoptionsdlg.h"
#include "console/inventory/gui/licenceframe.h"
#include "console/inventory/gui/licenceview.h"
#include "console/network/gui/childframe.h"
#include "console/network/gui/leftview.h"
#include "console/network/gui/ostrelview.h"

namespace ostrel {
namespace {

constexpr int kProgressStepMs = 500;
constexpr int kProgressMax = 10;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr char kRefreshInProgress[] = "Previous refresh is in progress and it is waiting for response from server.";

}  // namespace

CMainFrame::CMainFrame(FrameOwner& owner, COstrelDoc& doc, QWidget* parent)
    : QMainWindow(parent), owner_(owner), doc_(doc) {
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

  setWindowTitle(Text(kProductName));
  // The notes and the history window stand above it (desktopstacking.h).
  StandAsMain(*this);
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
  connect(&progressTimer_, &QTimer::timeout, this, [this] { progress_->setValue(state_.StepProgress()); });
}

// The windows go first: they read the document while they close.
CMainFrame::~CMainFrame() {
  delete licence_;
  delete network_;
}

// ---- commands ----------------------------------------------------------------

QAction* CMainFrame::AddAction(unsigned id, const QString& text, std::function<void()> handler) {
  auto* action = new QAction(text, this);
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] { PostCommand(id); });
  actions_[id] = action;
  if (handler) handlers_[id] = std::move(handler);
  return action;
}

// Every command has its place from the start. Those without a handler here
// are run by the console's parts.
void CMainFrame::CreateActions() {
  // Enabled by the active pane, when the menu opens.
  AddAction(ID_EXPORT, "&Export...", [this] { OnExport(); })->setEnabled(false);
  AddAction(ID_EXIT_TO_TRAY, "E&xit to Tray", [this] { owner_.PutAway(); });
  AddAction(ID_QUIT, "&Quit", [this] { OnQuit(); });
  AddAction(ID_VIEW_SYSTEM_INFO, "System &Information", [this] { OnViewSystemInfo(); });
  AddAction(ID_LICENCE, "&Licence", [this] { OnLicence(); });
  AddAction(ID_VIEW_REFRESH, "&Refresh", [this] { OnViewRefresh(); })->setShortcut(QKeySequence(Qt::Key_F5));
  AddAction(ID_QUERY_DATABASE, "&Query Database...");
  AddAction(ID_CLEAR_QUERY, "&Clear Query", [this] { doc_.ClearQueries(); });
  AddAction(ID_NEW_MESSAGE, "&Message", [this] { PostCommand(ID_NEW_NOTE); });
  AddAction(ID_ABOUT, "&About...", [this] { OnAbout(); });
  // The tray's own commands.
  handlers_[ID_MY_NETWORK] = [this] { OnMyNetwork(); };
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

std::function<void()> CMainFrame::Handler(unsigned id) const {
  auto handler = handlers_.find(id);
  return handler == handlers_.end() ? owner_.PartCommand(id) : handler->second;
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

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Closing puts the frame away; only Quit ends the console.
  event->ignore();
  owner_.PutAway();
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

void CMainFrame::OnQuit() {
  if (state_.AnyModalOpen()) {
    m_inform(Text(kCloseChildWindows));
    activateWindow();
    return;
  }
  owner_.SaveAll();
  if (m_askYesNo(Text(kQuitQuestion))) owner_.Leave();
}

void CMainFrame::OnRefresh() {
  if (!doc_.RefreshMachines()) m_inform(Text(kRefreshInProgress));
}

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

// ---- the windows over the document ------------------------------------------------

CChildFrame* CMainFrame::NetworkWindow() const { return network_; }

CLicenceFrm* CMainFrame::LicenceWindow() const { return licence_; }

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
