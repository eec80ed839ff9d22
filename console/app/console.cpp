// The console's parts, made and wired in order; its start and its end.
#include "console/app/console.h"

#include <QApplication>

#include "console/app/logindlg.h"
#include "console/core/gui/errorbox.h"
#include "console/core/link/commandlistener.h"
#include "console/core/link/pollanswer.h"
#include "console/core/link/serverlink.h"
#include "console/core/profile.h"
#include "console/core/traymenu.h"
#include "console/inventory/gui/remoteinstallhooks.h"
#include "console/network/gui/systeminfodlg.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/gui/preferencesheet.h"
#include "console/notes/notestore.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"

namespace ostrel {

Console::Settings::Settings(std::unique_ptr<ProfileStore> store) : profile(std::move(store)) {
  if (profile) SetProfileStore(profile.get());
  admin = LoadLoginSettings(&adminProblem);
}

Console::Settings::~Settings() {
  if (profile) SetProfileStore(nullptr);
}

Console::Console(bool trayHost, std::unique_ptr<ProfileStore> profile)
    : settings_(std::move(profile)),
      doc_([this] { return server_.requestEndpoint(); }, Poster(),
           settings_.admin ? settings_.admin->accountName : std::string()),
      login_(settings_.admin, settings_.adminProblem),
      frame_(*this, doc_),
      notes_(doc_, Poster(), [this](const std::string& text) { Inform(text); }, &frame_),
      queryReporter_([this](const QString& text) { frame_.m_inform(text); }),
      queryManager_([this] { return server_.addr(); }, queryReporter_),
      yorewire_(&frame_),
      myReport_(Poster()),
      tray_(trayHost, frame_, frame_, notes_.Store()),
      remoteInstall_(DesktopRemoteInstallHooks(&frame_), CRemoteInstall::Options{}),
      events_(this, tray_, doc_, notes_.Store(), remoteInstall_) {
  login_.askPassword = [this] { return AskPassword(); };
  login_.inform = [this](const std::string& text) { Inform(text); };
  doc_.SetMessageSink([this](const RequestMessage& m) { frame_.ShowRequestMessage(m); });
  doc_.SetRefreshWatcher([this](bool running) { frame_.ShowProgress(running); });
  queryManager_.m_onSaved = [post = Poster(), this] {
    post([this] { doc_.UpdateAllViews(kHintRebuildQueries); });
  };
  tray_.ShowTipIn(*frame_.MessagePane());
}

Console::~Console() {
  listener_.reset();
  link_.reset();
  answerer_.reset();
  QCoreApplication::removePostedEvents(this);
}

// What the request workers and the link's threads hand over arrives this
// way; the calls still on their way when the console goes are dropped.
UiPoster Console::Poster() {
  return [this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); };
}

void Console::Start() {
  notes_.Store().LoadNotes(NOTE_SHOWN);
  AddTrayIcon();
  answerer_ = std::make_unique<PollAnswerer>();
  link_ = std::make_unique<CServerLink>(server_, events_, *answerer_);
  link_->start();
  listener_ = std::make_unique<CommandListener>(server_, events_);
  listener_->start();
  // Told once the console is up: showing the splash runs queued calls, so an
  // earlier box would sit under it and hold the start.
  if (std::string problem = notes_.TakeProblem(); !problem.empty())
    QMetaObject::invokeMethod(
        &frame_, [this, problem] { ShowErrorBox(problem, 0, &frame_); }, Qt::QueuedConnection);
}

void Console::AddTrayIcon() {
  // Without a notification area the frame itself is the way in.
  if (!tray_.Show([this] { frame_.OnMyNetwork(); })) frame_.OnMyNetwork();
}

void Console::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (link_)
    link_->BroadcastPollCode(CLIENT_DOWN);
  else
    SendCodeFromFreshSocket(CLIENT_DOWN, {NetOrder(Net().broadcastAddr), Net().serverPollPort});
  if (link_) link_->stop();
  if (answerer_) answerer_->stop();
  // What the command port took in is kept before its connections close.
  if (listener_) listener_->stop([this] { notes_.Store().KeepArrived(false); });
}

void Console::EndSession() {
  SaveAll();
  Leave();
}

void Console::SaveAll() { notes_.Store().SaveAll(); }

void Console::Leave() {
  tray_.Hide();
  // exit(), not quit(): quit() would first ask every window to close, and the
  // frame only hides when asked.
  QApplication::exit(0);
}

void Console::Inform(const std::string& text) { frame_.m_inform(QString::fromStdString(text)); }

// ---- the commands the parts run ------------------------------------------------

// The note commands run only where note windows exist; a hidden note's item
// opens that note.
std::function<void()> Console::PartCommand(unsigned id) {
  CNoteStore& notes = notes_.Store();
  if (!NoteCommandAvailable(id, notes.HasWindows())) return {};
  if (std::optional<std::uint16_t> note = HiddenNoteNumber(id)) return [&notes, n = *note] { notes.OpenNote(n, false); };
  switch (id) {
    case ID_NEW_NOTE: return [&notes] { notes.NewNote(); };
    case ID_SHOW_ALL:
      return [&notes] {
        notes.LoadNotes(NOTE_SHOWN);
        notes.LoadNotes(NOTE_HIDDEN);
      };
    case ID_HIDE_ALL: return [&notes] { notes.HideAll(); };
    case ID_NOTES_TO_FRONT: return [&notes] { notes.BringAllToTop(); };
    case ID_PREFERENCES: return [this] { OnPreferences(); };
    case ID_TAVROLIX:
      return [this] {
        if (!StartTavrolix()) Inform(kTavrolixFailed);
      };
    case ID_QUERY:
    case ID_QUERY_DATABASE: return [this] { OnQuery(); };
    case ID_YOREWIRE: return [this] { yorewire_.OnYorewire(); };
    case ID_MY_SYSTEM: return [this] { OnMySystem(); };
    default: return {};
  }
}

void Console::OnQuery() {
  frame_.RunModal(ModalWindow::Query, [this] { ShowQuerySheet(queryManager_, frame_, &frame_); });
}

// One sheet at a time; asked again, the open one comes forward.
void Console::OnPreferences() {
  if (preferences_) {
    preferences_->activateWindow();
    return;
  }
  CPreferencesSheet sheet(notes_.Windows().Host(), &frame_);
  sheet.setWindowModality(Qt::WindowModal);
  preferences_ = &sheet;
  ExecAboveNotes(sheet);
}

// "&My System" reads this machine beside the window; a second one while the
// report is collected does nothing.
void Console::OnMySystem() {
  myReport_.Start([this](MachineReport report) {
    frame_.RunModal(ModalWindow::SystemInformation, [this, &report] {
      CSystemInfoDlg dialog(std::move(report), doc_.Session().IsLoggedIn(), &frame_);
      dialog.setWindowModality(Qt::WindowModal);
      ExecAboveNotes(dialog);
    });
  });
}

std::optional<std::string> Console::AskPassword() {
  CLoginDlg login(&frame_);
  login.setWindowModality(Qt::WindowModal);
  if (ExecAboveNotes(login) != QDialog::Accepted) return std::nullopt;
  std::optional<std::string> password = login.TakePassword();
  if (!password) Inform(kPasswordNotSendable);
  return password;
}

}  // namespace ostrel
