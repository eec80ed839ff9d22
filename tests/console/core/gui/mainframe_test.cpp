// The main frame on the offscreen screen: which commands run, Quit and the
// modal windows, putting the frame away with and without a tray, the tray's
// looks, clearing the saved queries and starting Tavrolix.
#include "console/core/gui/mainframe.h"

#include <sys/stat.h>

#include <QAction>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTest>
#include <fstream>

#include <gtest/gtest.h>

#include "console/core/framestate.h"
#include "console/core/recordfile.h"
#include "console/core/startdir.h"
#include "console/core/traymenu.h"
#include "console/notes/notestore.h"
#include "golden.h"
#include "qtapp.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

// Each test gets its own start directory and the Qt application. Frame hooks the frame's yes/no
// question, information message and request message, recording them in asked and told. The answer
// field decides every yes/no reply.
class MainFrameTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
  }
  // A frame whose questions and messages are answered here.
  std::unique_ptr<CMainFrame> Frame(bool trayHost) {
    // trayHost tells the frame whether a system tray is available, which decides how AddTrayIcon
    // and close behave.
    auto frame = std::make_unique<CMainFrame>(trayHost);
    frame->m_askYesNo = [this](const QString& q) {
      asked.push_back(q);
      return answer;
    };
    frame->m_inform = [this](const QString& t) { told.push_back(t); };
    frame->m_requestMessage = [this](const RequestMessage& m) { told.push_back(QString::fromStdString(m.text)); };
    return frame;
  }
  // PostCommand only queues the command, so processEvents runs it and its effects are visible when
  // Run returns.
  void Run(CMainFrame& frame, unsigned id) {
    frame.PostCommand(id);
    QCoreApplication::processEvents();
  }

  QStringList asked, told;
  // A false answer makes a Quit question come back "no", so the frame stays open.
  bool answer = false;
};

TEST_F(MainFrameTest, CommandsWithoutTheirWindowsYetAreDisabledNotMissing) {
  auto frame = Frame(false);
  // Each of these commands is enabled even when the window it opens has not been built yet.
  for (unsigned id : {ID_ABOUT, ID_QUIT, ID_MY_NETWORK, ID_EXIT_TO_TRAY, ID_TAVROLIX, ID_CLEAR_QUERY, ID_QUERY,
                      ID_QUERY_DATABASE, ID_YOREWIRE, ID_MY_SYSTEM, ID_REFRESH, ID_VIEW_SYSTEM_INFO, ID_LICENCE,
                      ID_VIEW_REFRESH, ID_NEW_NOTE, ID_SHOW_ALL, ID_HIDE_ALL, ID_PREFERENCES, ID_NEW_MESSAGE})
    EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
  // ID_EXPORT is the one command checked here that has an action but is disabled; PostCommand
  // refuses it and returns false instead of queuing it.
  EXPECT_FALSE(frame->IsCommandEnabled(ID_EXPORT));
  EXPECT_FALSE(frame->PostCommand(ID_EXPORT));
  ASSERT_NE(frame->Action(ID_EXPORT), nullptr);
  EXPECT_FALSE(frame->Action(ID_EXPORT)->isEnabled());
  EXPECT_EQ(frame->Action(ID_VIEW_REFRESH)->shortcut(), QKeySequence(Qt::Key_F5));
}

TEST_F(MainFrameTest, TheToolbarsNewNoteOpensANoteAndHideAllPutsItAway) {
  auto frame = Frame(false);
  // New Message itself posts New Note, so a second processEvents is needed before a note window
  // exists.
  Run(*frame, ID_NEW_MESSAGE);  // posts New Note, which runs next
  QCoreApplication::processEvents();
  ASSERT_EQ(frame->GetNoteStore().OpenNotes().size(), 1u);
  EXPECT_EQ(frame->GetNoteStore().OpenNotes()[0]->Note().Title, "Ostrel");
  Run(*frame, ID_HIDE_ALL);
  EXPECT_TRUE(frame->GetNoteStore().OpenNotes().empty());
  std::vector<HiddenNote> hidden = frame->GetNoteStore().HiddenNotes();
  ASSERT_EQ(hidden.size(), 1u);
  // A hidden note's command id is ID_HIDDEN_NOTE_FIRST plus its number; number 2 would give
  // ID_HIDDEN_NOTE_FIRST + 2.
  Run(*frame, ID_HIDDEN_NOTE_FIRST + static_cast<unsigned>(hidden[0].number));
  EXPECT_EQ(frame->GetNoteStore().OpenNotes().size(), 1u);
}

TEST_F(MainFrameTest, QuitWhileAModalWindowIsOpenOnlySaysSo) {
  auto frame = Frame(false);
  // The modal is marked open through State, which is the same record Quit consults.
  ASSERT_TRUE(frame->State().BeginModal(ModalWindow::About));
  Run(*frame, ID_QUIT);
  EXPECT_EQ(told, QStringList{"Close all child windows."});
  EXPECT_TRUE(asked.isEmpty());
  frame->State().EndModal(ModalWindow::About);
  Run(*frame, ID_QUIT);
  EXPECT_EQ(asked, QStringList{"Do you want to quit Ostrel?\n(Changes are automatically saved.)"});
}

TEST_F(MainFrameTest, CloseHidesToTheTrayOrMinimisesWithoutOne) {
  auto withoutTray = Frame(false);
  // With no tray host, AddTrayIcon makes no icon and shows the frame instead.
  withoutTray->AddTrayIcon();  // no tray host: the frame itself comes up
  EXPECT_TRUE(withoutTray->isVisible());
  EXPECT_EQ(withoutTray->TrayIcon(), nullptr);
  // Without a tray, close minimises the frame rather than hiding it, so it stays reachable.
  withoutTray->close();
  EXPECT_TRUE(withoutTray->isMinimized());
  EXPECT_TRUE(withoutTray->isVisible());

  auto withTray = Frame(true);
  withTray->AddTrayIcon();
  ASSERT_NE(withTray->TrayIcon(), nullptr);
  EXPECT_FALSE(withTray->isVisible());  // created hidden, seen as its tray icon
  // My Network brings the hidden frame back, and Exit to Tray hides it again.
  Run(*withTray, ID_MY_NETWORK);
  EXPECT_TRUE(withTray->isVisible());
  Run(*withTray, ID_EXIT_TO_TRAY);
  EXPECT_FALSE(withTray->isVisible());
}

TEST_F(MainFrameTest, TrayLooks) {
  auto frame = Frame(true);
  frame->AddTrayIcon();
  EXPECT_EQ(frame->TrayIcon()->toolTip(), "Ostrel : Detecting server...");
  // A look holds a connected flag and an address; a default look returns the tooltip to the
  // detecting text.
  frame->SetTrayLook({true, *ParseDotted("10.1.2.3")});
  EXPECT_EQ(frame->TrayIcon()->toolTip(), "Ostrel : Connected to 10.1.2.3");
  frame->SetTrayLook({});
  EXPECT_EQ(frame->TrayIcon()->toolTip(), "Ostrel : Detecting server...");
}

TEST_F(MainFrameTest, ClearQueryRemovesTheSavedQueries) {
  // A seven-byte query file is saved first; clearing deletes it, leaving only PostData and its
  // lock in the start directory.
  Put(kQueryDataFile, Bytes{0, 1, 0, 0, 0, 0, 0});
  auto frame = Frame(false);
  Run(*frame, ID_CLEAR_QUERY);
  EXPECT_EQ(Files(), (std::vector<std::string>{"PostData", "PostData.lock"}));
}

TEST_F(MainFrameTest, AReceivedNoteIsKeptAndOpensInAWindow) {
  auto frame = Frame(false);
  // A forwarded note: ID, H', C, D, then the header (version 00 03), a
  // head-only record titled "Hi", and the body.
  Bytes note = Hex("07000000 18000000 2A000000 03000000"
                   "00 03  03 00 \"pc2\"  03 00 \"pc1\"  00 00  00 00  00000000 00000000"
                   "00 00  00 00  00000000 00000000 C8000000 C8000000  EDEAD300 BEB36300 0000FF00"
                   "01 00  00 01  02 00 \"Hi\"  01 00"
                   "\"{x}\"");
  // The note is stored in PostData as its second child, named D with its number, and opened at
  // once with its record marked shown rather than hidden.
  frame->OnNoteReceived(note);
  ASSERT_EQ(frame->GetNoteStore().OpenNotes().size(), 1u);
  INoteWindow* window = frame->GetNoteStore().OpenNotes()[0];
  EXPECT_EQ(window->Note().Title, "Hi");
  EXPECT_EQ(window->Note().Sender, "pc2");
  EXPECT_TRUE(frame->GetNoteStore().HiddenNotes().empty());
  std::optional<CompoundElement> file = ParseCompoundFile(Get("PostData"));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->children.size(), 2u);
  EXPECT_EQ(file->children[1].name, "D        0");
  EXPECT_EQ(AsString(file->children[1].data), "{x}");
  EXPECT_EQ(frame->GetNoteStore().ReadRecord(0)->DisplayState, NOTE_SHOWN);
}

TEST_F(MainFrameTest, TavrolixStartsInItsOwnFolderOrSaysItCannot) {
  // System-scope ini settings are pointed at the start directory, so only files written by this
  // test are read. With no program path set yet, the launch fails and the frame says so.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(dir_));
  auto frame = Frame(false);
  Run(*frame, ID_TAVROLIX);
  EXPECT_EQ(told, QStringList{"Unable to start Tavrolix."});

  std::string program = dir_ + "/tavrolix/run";
  ::mkdir((dir_ + "/tavrolix").c_str(), 0700);
  // The script records the folder it runs in, which shows that Tavrolix starts in its own folder.
  std::ofstream(program) << "#!/bin/sh\npwd > '" << dir_ << "/ran'\n";
  ::chmod(program.c_str(), 0700);
  {
    QSettings kelvadra(QSettings::IniFormat, QSettings::SystemScope, "Varnok", "Kelvadra");
    // The frame takes the program's path from Path/kldft in the Varnok/Kelvadra system settings.
    kelvadra.setValue("Path/kldft", QString::fromStdString(program));
  }
  told.clear();
  Run(*frame, ID_TAVROLIX);
  EXPECT_TRUE(told.isEmpty());
  // The program writes its folder as one line.
  ASSERT_TRUE(testing::ProcessUntil([this] { return Text("ran").find('\n') != std::string::npos; }));
  EXPECT_EQ(Text("ran"), dir_ + "/tavrolix\n");
}

}  // namespace
}  // namespace ostrel
