// The main frame on the offscreen screen: which commands run, Quit and the
// modal windows, putting the frame away with and without a tray, the tray's
// commands in the menu bar without one, the network window that cannot be
// closed, notes kept above the frame and boxes above the notes, the tray's
// looks, clearing the saved queries and starting Tavrolix.
#include "console/app/console.h"
#include "console/app/desktoptray.h"

#include <sys/stat.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <fstream>

#include <gtest/gtest.h>

#include "console/core/framestate.h"
#include "console/network/gui/childframe.h"
#include "console/inventory/gui/installedondlg.h"
#include "console/inventory/gui/modifylicencedlg.h"
#include "console/inventory/gui/querysheet.h"
#include "console/network/gui/systeminfodlg.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/desktopstacking.h"
#include "console/core/gui/errorbox.h"
#include "console/app/consoleevents.h"
#include "console/app/ostrelapp.h"
#include "console/inventory/gui/remoteinstallhooks.h"
#include "console/notes/format/compoundfile.h"
#include "console/notes/format/compoundfilereader.h"
#include "console/notes/gui/notesettingdlg.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/gui/sendtodlg.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notecommands.h"
#include "console/notes/notestreams.h"
#include "console/core/recordfile.h"
#include "console/core/startdir.h"
#include "console/core/traymenu.h"
#include "console/notes/notestore.h"
#include "forwardednote.h"
#include "golden.h"
#include "qtapp.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

class MainFrameTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
  }
  // A console whose questions and messages are answered here.
  std::unique_ptr<Console> MakeConsole(bool trayHost) {
    auto console = std::make_unique<Console>(trayHost);
    CMainFrame* frame = &console->Frame();
    frame->m_askYesNo = [this](const QString& q) {
      asked.push_back(q);
      return answer;
    };
    frame->m_inform = [this](const QString& t) { told.push_back(t); };
    frame->m_requestMessage = [this](const RequestMessage& m) { told.push_back(QString::fromStdString(m.text)); };
    return console;
  }
  void Run(CMainFrame& frame, unsigned id) {
    frame.PostCommand(id);
    QCoreApplication::processEvents();
  }

  QStringList asked, told;
  bool answer = false;
};

TEST_F(MainFrameTest, CommandsWithoutTheirWindowsYetAreDisabledNotMissing) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  for (unsigned id : {ID_ABOUT, ID_QUIT, ID_MY_NETWORK, ID_EXIT_TO_TRAY, ID_TAVROLIX, ID_CLEAR_QUERY, ID_QUERY,
                      ID_QUERY_DATABASE, ID_YOREWIRE, ID_MY_SYSTEM, ID_REFRESH, ID_VIEW_SYSTEM_INFO, ID_LICENCE,
                      ID_VIEW_REFRESH, ID_NEW_NOTE, ID_SHOW_ALL, ID_HIDE_ALL, ID_PREFERENCES, ID_NEW_MESSAGE})
    EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
  EXPECT_FALSE(frame->IsCommandEnabled(ID_EXPORT));
  EXPECT_FALSE(frame->PostCommand(ID_EXPORT));
  ASSERT_NE(frame->Action(ID_EXPORT), nullptr);
  EXPECT_FALSE(frame->Action(ID_EXPORT)->isEnabled());
  EXPECT_EQ(frame->Action(ID_VIEW_REFRESH)->shortcut(), QKeySequence(Qt::Key_F5));
}

TEST_F(MainFrameTest, TheToolbarsNewNoteOpensANoteAndHideAllPutsItAway) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  Run(*frame, ID_NEW_MESSAGE);  // posts New Note, which runs next
  QCoreApplication::processEvents();
  ASSERT_EQ(console->GetNoteStore().OpenNotes().size(), 1u);
  EXPECT_EQ(console->GetNoteStore().OpenNotes()[0]->Note().Title, "Ostrel");
  Run(*frame, ID_HIDE_ALL);
  EXPECT_TRUE(console->GetNoteStore().OpenNotes().empty());
  std::vector<HiddenNote> hidden = console->GetNoteStore().HiddenNotes();
  ASSERT_EQ(hidden.size(), 1u);
  Run(*frame, ID_HIDDEN_NOTE_FIRST + static_cast<unsigned>(hidden[0].number));
  EXPECT_EQ(console->GetNoteStore().OpenNotes().size(), 1u);
}

// "&My System" reads this machine beside the window: the command returns at
// once, and the report's dialog opens when the report is in.
TEST_F(MainFrameTest, MySystemCollectsTheReportBesideTheWindowThenShowsIt) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  int dialogs = 0;
  QTimer closer;  // closes the report's dialog once it is up
  QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<CSystemInfoDlg*>(w); dialog && dialog->isVisible()) {
        ++dialogs;
        dialog->reject();
      }
    }
  });
  closer.start(10);
  Run(*frame, ID_MY_SYSTEM);
  EXPECT_EQ(dialogs, 0) << "the command returned before the report was in";
  ASSERT_TRUE(testing::ProcessUntil([&] { return dialogs == 1; }));
  EXPECT_TRUE(frame->State().BeginModal(ModalWindow::About)) << "the report's dialog left no modal state";
}

TEST_F(MainFrameTest, QuitWhileAModalWindowIsOpenOnlySaysSo) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  ASSERT_TRUE(frame->State().BeginModal(ModalWindow::About));
  Run(*frame, ID_QUIT);
  EXPECT_EQ(told, QStringList{"Close all child windows."});
  EXPECT_TRUE(asked.isEmpty());
  frame->State().EndModal(ModalWindow::About);
  Run(*frame, ID_QUIT);
  EXPECT_EQ(asked, QStringList{"Do you want to quit Ostrel?\n(Changes are automatically saved.)"});
}

TEST_F(MainFrameTest, CloseHidesToTheTrayOrMinimisesWithoutOne) {
  auto console = MakeConsole(false);
  CMainFrame* withoutTray = &console->Frame();
  console->AddTrayIcon();  // no tray host: the frame itself comes up
  EXPECT_TRUE(withoutTray->isVisible());
  EXPECT_EQ(console->Tray().Icon(), nullptr);
  withoutTray->close();
  EXPECT_TRUE(withoutTray->isMinimized());
  EXPECT_TRUE(withoutTray->isVisible());

  auto trayConsole = MakeConsole(true);
  CMainFrame* withTray = &trayConsole->Frame();
  trayConsole->AddTrayIcon();
  ASSERT_NE(trayConsole->Tray().Icon(), nullptr);
  EXPECT_FALSE(withTray->isVisible());  // created hidden, seen as its tray icon
  Run(*withTray, ID_MY_NETWORK);
  EXPECT_TRUE(withTray->isVisible());
  Run(*withTray, ID_EXIT_TO_TRAY);
  EXPECT_FALSE(withTray->isVisible());
}

// The items of a plain menu as "text" and "text>" for a submenu, and the
// submenu's items after it, indented.
QStringList Items(const QMenu& menu, const QString& indent = {}) {
  QStringList items;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator()) continue;
    items << indent + a->text() + (a->menu() ? ">" : "") + (a->isEnabled() ? "" : " (off)");
    if (a->menu()) items << Items(*a->menu(), indent + "  ");
  }
  return items;
}

QAction* Find(const QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* inner = Find(*a->menu(), text)) return inner;
  }
  return nullptr;
}

// Without a notification area the menu bar's first menu is the tray menu,
// hidden notes and all, by mouse and by keyboard; with one, the menu bar
// stays as it was.
TEST_F(MainFrameTest, WithoutATrayTheMenuBarHoldsTheTrayMenu) {
  {
    // A hidden note numbered above 10000 is listed and opens like any other.
    CompoundFile file;
    ASSERT_NE(file.Open(StartPath(kNoteStoreFile)), CompoundFile::OpenResult::Failed);
    NoteRecord record;
    record.Title = "Far";
    record.DisplayState = NOTE_HIDDEN;
    record.Id = 12345;
    ASSERT_TRUE(file.Write(NoteStreamName('C', 12345), *WriteNoteRecord(record)));
    ASSERT_TRUE(file.Write(NoteStreamName('D', 12345), {}));
    ASSERT_TRUE(file.Commit());
  }
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  QMenu* tray = console->Tray().CommandsMenu();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(frame->menuBar()->actions().first()->menu(), tray);
  EXPECT_EQ(tray->title(), "&Ostrel");
  emit tray->aboutToShow();
  EXPECT_EQ(Items(*tray), (QStringList{"Y&orewire", "Vidad&ori", "&My Network", "&New Note", "&Show>", "  &All",
                                       "  Far", "Notes to &Front", "Hide &All", "&Preferences", "&My System",
                                       "&Query", "&About", "&Quit"}));
  Find(*tray, "Far")->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(console->GetNoteStore().OpenNotes().size(), 1u);
  EXPECT_EQ(console->GetNoteStore().OpenNotes()[0]->Note().Id, 12345);
  emit tray->aboutToShow();  // built afresh: the note is open now
  EXPECT_TRUE(Items(*tray).contains("  &None (off)"));
  Find(*tray, "Hide &All")->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(console->GetNoteStore().OpenNotes().empty()) << told.join("|").toStdString();

  auto withTray = MakeConsole(true);
  EXPECT_EQ(withTray->Tray().CommandsMenu(), nullptr);
  EXPECT_EQ(withTray->Frame().menuBar()->actions().first()->text(), "&Action");
}

// A tray nobody can see (fluxbox's with its toolbar hidden) counts as none
// once the icon has had its few seconds to turn visible: the window comes
// up with the tray's menu and the tip in its status bar. An icon that turns
// visible in time keeps the console in the tray.
TEST_F(MainFrameTest, ATrayNobodySeesCountsAsNone) {
  auto hidden = MakeConsole(true);
  hidden->Tray().m_lookAtTray = [] { return TraySightings{}; };
  hidden->AddTrayIcon();
  EXPECT_NE(hidden->Tray().Icon(), nullptr);
  EXPECT_FALSE(hidden->Frame().isVisible());
  EXPECT_EQ(hidden->Tray().CommandsMenu(), nullptr);

  QElapsedTimer clock;
  clock.start();
  auto late = MakeConsole(true);
  late->Tray().m_lookAtTray = [&clock] { return TraySightings{false, clock.elapsed() > 1000}; };
  late->AddTrayIcon();

  ASSERT_TRUE(testing::ProcessTimersDueWithin(kTraySightWaitMs + 500));
  EXPECT_EQ(hidden->Tray().Icon(), nullptr);
  QMenu* menu = hidden->Tray().CommandsMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(hidden->Frame().menuBar()->actions().first()->menu(), menu);
  EXPECT_TRUE(hidden->Frame().isVisible());
  EXPECT_EQ(hidden->Frame().MessagePane()->text(), "Ostrel : Detecting server...");
  hidden->Frame().close();  // no tray to hide to: minimised
  EXPECT_TRUE(hidden->Frame().isMinimized());

  EXPECT_NE(late->Tray().Icon(), nullptr);
  EXPECT_EQ(late->Tray().CommandsMenu(), nullptr);
  EXPECT_FALSE(late->Frame().isVisible());
}

TEST_F(MainFrameTest, TheNetworkWindowHasNoCloseBoxAndMyNetworkAlwaysBringsItBack) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  frame->OpenNetworkWindow();
  console->AddTrayIcon();
  CChildFrame* network = frame->NetworkWindow();
  ASSERT_TRUE(network->isMaximized());
  // Maximized, it leaves no caption buttons in the menu bar, a close box least of all.
  QWidget* buttons = frame->menuBar()->cornerWidget(Qt::TopRightCorner);
  EXPECT_TRUE(!buttons || buttons->isHidden());
  EXPECT_FALSE(network->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(network->close());
  EXPECT_TRUE(network->isVisible());
  network->hide();
  Run(*frame, ID_MY_NETWORK);
  EXPECT_TRUE(network->isVisible());
  EXPECT_TRUE(network->isMaximized());
  EXPECT_EQ(frame->NetworkWindow(), network);
}

// On Windows the frame owns the notes, which so stay above it, have no
// taskbar button and are not minimised with it. Here they say so to the
// window manager as tool windows of the console's window group (nothing
// raises them after the fact), and they stay on the screen when the frame
// is put away. The history window stands the same way.
TEST_F(MainFrameTest, NotesStayAboveTheFrameAndOnTheScreenWhenItGoes) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  console->AddTrayIcon();
  Run(*frame, ID_NEW_NOTE);
  ASSERT_EQ(console->GetNoteStore().OpenNotes().size(), 1u);
  auto* note = dynamic_cast<CNoteWnd*>(console->GetNoteStore().OpenNotes()[0]);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->parentWidget(), nullptr);
  EXPECT_EQ(note->windowType(), Qt::Tool);
  ASSERT_EQ(StandingOf(*note), WindowStanding::Tool);
  const StackingHints hints = HintsFor(WindowStanding::Tool, false);
  EXPECT_TRUE(hints.transientForGroup);
  EXPECT_TRUE(hints.skipTaskbar);
  EXPECT_EQ(StandingOf(*frame), WindowStanding::Main);

  frame->close();  // no tray: minimised
  ASSERT_TRUE(frame->isMinimized());
  EXPECT_TRUE(note->isVisible());
  // Window managers minimise a group's transients with it: while the frame
  // is minimised the notes stand apart, and one taken along comes back.
  EXPECT_TRUE(ToolWindowsApart());
  Run(*frame, ID_MY_NETWORK);
  ASSERT_FALSE(frame->isMinimized());
  EXPECT_FALSE(ToolWindowsApart());
  note->showMinimized();  // as the window manager does with the frame's button
  frame->showMinimized();
  EXPECT_TRUE(ToolWindowsApart());
  EXPECT_FALSE(note->isMinimized());
  EXPECT_TRUE(note->isVisible());
  note->showMinimized();  // xfwm4 takes an application's utility windows along later
  EXPECT_TRUE(testing::ProcessUntil([&] { return !note->isMinimized(); }));
  frame->showNormal();
  EXPECT_FALSE(ToolWindowsApart());
}

// Answers the next box of the console once it is up, after looking at it.
void AnswerNextBox(QMessageBox::StandardButton answer, std::function<void(QMessageBox*)> look) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer, look] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    look(box);
    box->button(answer)->click();
  });
  poll->start(10);
}

// The questions and boxes of the frame and of the notes: above the notes,
// which may stay on top of everything, and with the keyboard.
TEST_F(MainFrameTest, QuestionsAndBoxesOpenAboveTheNotesWithTheKeyboard) {
  auto console = std::make_unique<Console>(false);
  CMainFrame* frame = &console->Frame();
  console->AddTrayIcon();
  Run(*frame, ID_NEW_NOTE);
  auto* note = dynamic_cast<CNoteWnd*>(console->GetNoteStore().OpenNotes().at(0));
  note->activateWindow();
  ASSERT_TRUE(testing::ProcessUntil([&] { return note->isActiveWindow(); }));
  NoteWindowHost host = console->NoteWindows().Host();
  const struct {
    const char* what;
    std::function<void()> open;
    QMessageBox::StandardButton answer;
  } boxes[] = {
      {"the Quit question", [&] { frame->m_askYesNo(kQuitQuestion); }, QMessageBox::No},
      {"a message of the frame", [&] { frame->m_inform("Unable to start Tavrolix."); }, QMessageBox::Ok},
      {"an error box", [] { ShowErrorBox("Unable to initialize!", 2); }, QMessageBox::Ok},
      {"a note's question", [&] { host.askYesNo(note, "Delete?"); }, QMessageBox::No},
  };
  for (const auto& b : boxes) {
    bool above = false, keyboard = false;
    AnswerNextBox(b.answer, [&](QMessageBox* box) {
      above = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      keyboard = testing::ProcessUntil([box] { return box->isActiveWindow(); }, 2000);
    });
    b.open();
    EXPECT_TRUE(above) << b.what;
    EXPECT_TRUE(keyboard) << b.what;
  }

  // Once a box closes, the window it was over has the keyboard again.
  QDialog over(frame);
  over.show();
  over.activateWindow();
  ASSERT_TRUE(testing::ProcessUntil([&] { return over.isActiveWindow(); }));
  AnswerNextBox(QMessageBox::Ok, [](QMessageBox*) {});
  ShowMessageBox(&over, QMessageBox::Information, "Export completed.");
  EXPECT_TRUE(testing::ProcessUntil([&] { return over.isActiveWindow(); }, 2000));
}

// Looks at the next dialog of the console once it is up and has the
// keyboard, then cancels it.
void LookAtNextDialog(std::function<void(QDialog*)> look) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, look] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow()) return;
    poll->stop();
    poll->deleteLater();
    look(dialog);
    dialog->reject();
  });
  poll->start(10);
}

// Every dialog of the console, over the frame, a note or another dialog:
// above the notes and the history window (which stay on top) by the same
// standing as the boxes, with the keyboard, without a minimise or maximise
// box, and over the window it belongs to. Only My System can be resized:
// the others' least size is their largest, which is what takes the
// maximise button away under window managers that read no flags.
TEST_F(MainFrameTest, EveryDialogOpensAboveTheNotesWithTheKeyboard) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  console->AddTrayIcon();
  Run(*frame, ID_NEW_NOTE);
  auto* note = dynamic_cast<CNoteWnd*>(console->GetNoteStore().OpenNotes().at(0));
  CSendToDlg sendTo(nullptr, note);
  struct : QueryReporter {
    void ShowRefusal(const std::string&) override {}
    void WriteErrorLog(const std::string&, int) override {}
  } reporter;
  CQueryManager queries([] { return 0u; }, reporter);
  CQuerySheet sheet(queries, frame);
  const struct {
    const char* className;
    std::function<void()> open;
    QWidget* over;
    bool fixedSize = true;
  } dialogs[] = {
      {"CContactAboutDlg", [&] { Run(*frame, ID_ABOUT); }, frame},
      {"CPreferencesSheet", [&] { Run(*frame, ID_PREFERENCES); }, frame},
      {"CQuerySheet", [&] { Run(*frame, ID_QUERY); }, frame},
      {"CQueryResultDlg", [&] { sheet.m_showResult(queries.GetCriteria(), "pc1;pc2;"); }, &sheet},
      {"CLoginDlg", [&] { console->Login().askPassword(); }, frame},
      {"CExportOptionsDlg", [&] { frame->ExportMachines({"pc1"}, nullptr); }, frame},
      {"CSystemInfoDlg", [&] { Run(*frame, ID_MY_SYSTEM); }, frame, false},
      // As the licence view runs them, over its window.
      {"CModifyLicenceDlg",
       [&] {
         CModifyLicenceDlg dialog("gimp", {}, frame);
         ExecAboveNotes(dialog);
       },
       frame},
      {"CInstalledOnDlg",
       [&] {
         CInstalledOnDlg dialog("pc1;pc2;", frame);
         ExecAboveNotes(dialog);
       },
       frame},
      {"CNoteSettingDlg", [&] { note->Command(ID_NOTE_SETTINGS); }, note},
      {"CSendToDlg", [&] { note->Command(ID_NOTE_SEND_TO); }, note},
      {"CActivePCDlg", [&] { sendTo.Pick(sendTo.ToEdit()); }, &sendTo},
  };
  for (const auto& d : dialogs) {
    bool seen = false;
    LookAtNextDialog([&](QDialog* dialog) {
      seen = true;
      EXPECT_STREQ(dialog->metaObject()->className(), (std::string("ostrel::") + d.className).c_str());
      EXPECT_EQ(StandingOf(*dialog), WindowStanding::Dialog) << d.className;
      EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << d.className;
      EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
          << d.className;
      EXPECT_EQ(dialog->minimumSize() == dialog->maximumSize(), d.fixedSize) << d.className;
      // A sheet keeps its one size through its pages.
      if (auto* pages = dialog->findChild<QTabWidget*>()) {
        const QSize size = dialog->size();
        for (int page = 1; page < pages->count(); ++page) {
          pages->setCurrentIndex(page);
          // The layouts' requests, up from the page to the dialog.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          QCoreApplication::processEvents();
          EXPECT_EQ(dialog->size(), size) << d.className << " page " << page;
        }
      }
      EXPECT_EQ(dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr, d.over) << d.className;
      // Over a dialog it stays with that one; over a window of the console
      // it stands for the whole group, above every note.
      const bool overDialog = qobject_cast<QDialog*>(d.over) != nullptr;
      EXPECT_EQ(HintsFor(StandingOf(*dialog), overDialog).transientForGroup, !overDialog);
    });
    d.open();
    ASSERT_TRUE(testing::ProcessUntil([&] { return seen; })) << d.className;
  }
}

// From the console's start on: a second start's refusal comes before any
// main window exists.
TEST_F(MainFrameTest, DialogsAndBoxesCarryTheProductsIcon) {
  COstrelApp app;
  const QImage product = ArtworkIcon(Artwork::AppIcon).pixmap(32).toImage();
  QMessageBox refusal(QMessageBox::Critical, "Ostrel", kAlreadyRunning, QMessageBox::Ok);
  EXPECT_EQ(refusal.windowIcon().pixmap(32).toImage(), product);
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  CSendToDlg sendTo(nullptr);
  CActivePCDlg picker(std::vector<std::string>{});
  CNoteSettingDlg settings(NoteAppearance{});
  QMessageBox question(QMessageBox::Question, "Ostrel", "Delete?", QMessageBox::Yes | QMessageBox::No);
  for (QWidget* w : std::initializer_list<QWidget*>{frame, &sendTo, &picker, &settings, &question})
    EXPECT_EQ(w->windowIcon().pixmap(32).toImage(), product) << w->metaObject()->className();
}

// With a tray its icon's tip tells whether a server was found; without one
// the window's status bar tells the same.
TEST_F(MainFrameTest, TrayLooks) {
  auto console = MakeConsole(true);
  CMainFrame* frame = &console->Frame();
  console->AddTrayIcon();
  EXPECT_EQ(console->Tray().Icon()->toolTip(), "Ostrel : Detecting server...");
  console->Tray().SetLook({true, *ParseDotted("10.1.2.3")});
  EXPECT_EQ(console->Tray().Icon()->toolTip(), "Ostrel : Connected to 10.1.2.3");
  EXPECT_EQ(frame->MessagePane()->text(), "Ready");
  console->Tray().SetLook({});
  EXPECT_EQ(console->Tray().Icon()->toolTip(), "Ostrel : Detecting server...");

  auto plain = MakeConsole(false);
  plain->AddTrayIcon();
  EXPECT_EQ(plain->Frame().MessagePane()->text(), "Ostrel : Detecting server...");
  plain->Tray().SetLook({true, *ParseDotted("10.1.2.3")});
  EXPECT_EQ(plain->Frame().MessagePane()->text(), "Ostrel : Connected to 10.1.2.3");
  plain->Tray().SetLook({});
  EXPECT_EQ(plain->Frame().MessagePane()->text(), "Ostrel : Detecting server...");
}

TEST_F(MainFrameTest, ClearQueryRemovesTheSavedQueries) {
  Put(kQueryDataFile, Bytes{0, 1, 0, 0, 0, 0, 0});
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  Run(*frame, ID_CLEAR_QUERY);
  EXPECT_EQ(Files(), (std::vector<std::string>{"PostData", "PostData.lock"}));
}

TEST_F(MainFrameTest, AReceivedNoteIsKeptAndOpensInAWindow) {
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  // A forwarded note: ID, H', C, D, then the header (version 00 03), a
  // head-only record titled "Hi", and the body.
  Bytes note = Hex("07000000 18000000 2A000000 03000000"
                   "00 03  03 00 \"pc2\"  03 00 \"pc1\"  00 00  00 00  00000000 00000000"
                   "00 00  00 00  00000000 00000000 C8000000 C8000000  EDEAD300 BEB36300 0000FF00"
                   "01 00  00 01  02 00 \"Hi\"  01 00"
                   "\"{x}\"");
  // As the command port's thread hands it over.
  ConsoleEvents& events = console->Events();
  events.NoteReceived(testing::ReadForwardedNote(note).value(), NoteTicket());
  ASSERT_TRUE(testing::ProcessPosted(frame));
  ASSERT_EQ(console->GetNoteStore().OpenNotes().size(), 1u);
  INoteWindow* window = console->GetNoteStore().OpenNotes()[0];
  EXPECT_EQ(window->Note().Title, "Hi");
  EXPECT_EQ(window->Note().Sender, "pc2");
  EXPECT_TRUE(console->GetNoteStore().HiddenNotes().empty());
  std::optional<CompoundElement> file = ParseCompoundFile(Get("PostData"));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->children.size(), 2u);
  EXPECT_EQ(file->children[1].name, "D        0");
  EXPECT_EQ(AsString(file->children[1].data), "{x}");
  EXPECT_EQ(console->GetNoteStore().ReadRecord(0)->DisplayState, NOTE_SHOWN);
}

// Received notes past those open at once wait in the Show list, and the
// tip (the status bar without a tray) says how many.
TEST_F(MainFrameTest, TheTipCountsTheReceivedNotesThatWait) {
  const Bytes note =
      Hex("07000000 18000000 2A000000 03000000"
          "00 03  03 00 \"pc2\"  03 00 \"pc1\"  00 00  00 00  00000000 00000000"
          "00 00  00 00  00000000 00000000 C8000000 C8000000  EDEAD300 BEB36300 0000FF00"
          "01 00  00 01  02 00 \"Hi\"  01 00"
          "\"{x}\"");
  for (bool trayHost : {true, false}) {
    auto console = MakeConsole(trayHost);
    console->AddTrayIcon();
    for (std::size_t i = 0; i <= kMaxReceivedOpen + 1; ++i)
      ASSERT_TRUE(console->GetNoteStore().ReceiveNote(testing::ReadForwardedNote(note).value()));
    if (trayHost)
      EXPECT_EQ(console->Tray().Icon()->toolTip(),
                "Ostrel : Detecting server...\n2 received notes are waiting in Show");
    else
      EXPECT_EQ(console->Frame().MessagePane()->text(),
                "Ostrel : Detecting server... - 2 received notes are waiting in Show");
    ASSERT_TRUE(console->GetNoteStore().OpenNote(static_cast<std::uint16_t>(kMaxReceivedOpen), false));
    EXPECT_TRUE(console->Frame().MessagePane()->text().endsWith("1 received note is waiting in Show") ||
                console->Tray().Icon()->toolTip().endsWith("1 received note is waiting in Show"));
    console.reset();
    ::unlink(StartPath(kNoteStoreFile).c_str());
  }
}

TEST_F(MainFrameTest, TavrolixStartsInItsOwnFolderOrSaysItCannot) {
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(dir_));
  auto console = MakeConsole(false);
  CMainFrame* frame = &console->Frame();
  Run(*frame, ID_TAVROLIX);
  EXPECT_EQ(told, QStringList{"Unable to start Tavrolix."});

  // The path as an administrator types it, with characters an ini reader
  // might take for a comment, a list or an escape.
  const std::string folder = dir_ + "/Tavrolix; 2,1 \\x";
  const std::string program = folder + "/run";
  ::mkdir(folder.c_str(), 0700);
  std::ofstream(program) << "#!/bin/sh\npwd > '" << dir_ << "/ran'\n";
  ::chmod(program.c_str(), 0700);
  ::mkdir((dir_ + "/Varnok").c_str(), 0700);
  std::ofstream(dir_ + "/Varnok/Kelvadra.ini") << "[Path]\nkldft=" << program << "\n";
  told.clear();
  Run(*frame, ID_TAVROLIX);
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
  // The program writes its folder as one line.
  ASSERT_TRUE(testing::ProcessUntil([this] { return Text("ran").find('\n') != std::string::npos; }));
  EXPECT_EQ(Text("ran"), folder + "\n");
}

}  // namespace
}  // namespace ostrel
