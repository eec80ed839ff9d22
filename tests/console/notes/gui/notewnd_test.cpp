// The note window on the offscreen screen with a note store in memory: its
// size and moves, the title editor, the toolbar, the commands that send,
// reply, hide and destroy, the caption and its send state, and placement
// mode.
#include "console/notes/gui/notewnd.h"

#include <cmath>

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/notes/gui/captionedit.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notetoolbar.h"
#include "console/notes/notecommands.h"
#include "console/notes/format/rtfreader.h"
#include "golden.h"
#include "notewindowfixture.h"

namespace ostrel {
namespace {

using testing::NoteWindowTest;

TEST_F(NoteWindowTest, NeverSmallerThanSixtyBySixty) {
  CNoteWnd* note = New();
  note->resize(10, 5);
  EXPECT_EQ(note->size(), QSize(60, 60));
  // Dragging the top-left corner far down and right holds the dragged edges back.
  note->setGeometry(100, 100, 200, 200);
  QTest::mousePress(note, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseMove(note, QPoint(400, 400));
  QTest::mouseRelease(note, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(note->geometry(), QRect(240, 240, 60, 60));
}

TEST_F(NoteWindowTest, TheCaptionMovesTheWindowOnlyOnceTheMouseMoves) {
  CNoteWnd* note = New();
  note->setGeometry(100, 100, 200, 200);
  QTest::mousePress(note, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_EQ(note->pos(), QPoint(100, 100));
  QTest::mouseMove(note, QPoint(130, 50));
  QTest::mouseRelease(note, Qt::LeftButton, {}, QPoint(130, 50));
  EXPECT_EQ(note->pos(), QPoint(130, 140));
  // A double click on the caption edits the title instead.
  QTest::mouseDClick(note, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_TRUE(note->CaptionEdit()->isVisible());
  EXPECT_EQ(note->pos(), QPoint(130, 140));
}

TEST_F(NoteWindowTest, AMoveMarksTheNoteModifiedAndSaveAllKeepsThePlace) {
  CNoteWnd* note = New();
  note->setGeometry(50, 60, 200, 150);
  ASSERT_TRUE(store->SaveNote(note));
  EXPECT_FALSE(note->IsModified());
  note->move(70, 90);
  EXPECT_TRUE(note->IsModified());
  EXPECT_EQ(note->Note().Rect, (NoteRect{70, 90, 270, 240}));
  ASSERT_TRUE(store->SaveAll());
  EXPECT_EQ(store->ReadRecord(note->Note().Id)->Rect, (NoteRect{70, 90, 270, 240}));
  // A save with no change since writes no body again.
  EXPECT_EQ(note->WriteBody().state, WrittenBody::State::Unchanged);
}

// Drawn, then moved by the desktop (a window manager places a new window a
// moment after it is drawn, or before): once it has stood still, the store
// hears that it is shown, and its record takes the place, committed.
TEST_F(NoteWindowTest, AShownNotesPlaceIsStoredOnceTheDesktopHasLeftItThere) {
  CNoteWnd* note = Received("pc2", "pc1", "", "{\\rtf1 hi}");
  const std::uint16_t number = note->Note().Id;
  ASSERT_TRUE(testing::ProcessUntil([note] { return note->isVisible(); }, 2000));
  QCoreApplication::processEvents();
  note->move(300, 200);
  auto committedRect = [&]() -> std::optional<NoteRect> {
    auto it = file.committed.find(NoteStreamName('C', number));
    NoteRecord r;
    std::size_t position = 0;
    if (it == file.committed.end() || !ReadNoteRecord(it->second, r, position)) return std::nullopt;
    return r.Rect;
  };
  EXPECT_TRUE(testing::ProcessUntil(
      [&] {
        return committedRect() == NoteRect{300, 200, 500, 400};
      },
      5000))
      << "stored at " << committedRect().value_or(NoteRect{}).left;
}

TEST_F(NoteWindowTest, EnterInTheCaptionEditEndsTheEditingOnce) {
  CNoteWnd* note = New();
  int done = 0;
  QObject::connect(note->CaptionEdit(), &CCaptionEdit::editingDone, [&done] { ++done; });
  note->StartTitleEditing();
  ASSERT_TRUE(note->CaptionEdit()->isVisible());
  EXPECT_EQ(note->Body()->geometry().top(), note->ClientRect().top() + 18);  // the body makes room
  note->CaptionEdit()->setText("Lunch at one");
  QTest::keyClick(note->CaptionEdit(), Qt::Key_Return);
  Flush();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(note->CaptionEdit()->isVisible());
  EXPECT_EQ(note->Note().Title, "Lunch at one");
  EXPECT_EQ(note->Body()->geometry().top(), note->ClientRect().top());
  EXPECT_TRUE(note->IsModified());
}

TEST_F(NoteWindowTest, AReadOnlyNotesTitleCannotBeEdited) {
  CNoteWnd* note = Received("pc3", "pc1", "", "{\\rtf1 hi}");
  note->StartTitleEditing();
  EXPECT_FALSE(note->CaptionEdit()->isVisible());
}

TEST_F(NoteWindowTest, TheToolbarShownHiddenAndShownAgainInTheNewFrameColour) {
  CNoteWnd* note = New();
  const int fullBody = note->Body()->height();
  Run(note, ID_NOTE_SHOW_TOOLS);
  ASSERT_NE(note->Toolbar(), nullptr);
  EXPECT_TRUE(note->Body()->m_bShowTools);
  EXPECT_EQ(note->Body()->height(), fullBody - 22 - 2 * kCaptionMetrics.fy);
  EXPECT_EQ(note->Toolbar()->Button(ID_TOOL_LINK)->geometry(), QRect(447, 0, 23, 22));
  Run(note, ID_NOTE_SHOW_TOOLS);
  EXPECT_EQ(note->Toolbar(), nullptr);
  EXPECT_EQ(note->Body()->height(), fullBody);
  appearance = NoteAppearance{"Ostrel", false, false, NoteColors{0xFFFFFF, 0x0000FF, 0}};
  Run(note, ID_NOTE_SETTINGS);
  Run(note, ID_NOTE_SHOW_TOOLS);
  ASSERT_NE(note->Toolbar(), nullptr);
  EXPECT_EQ(note->Note().FrameColor, 0x0000FFu);
  EXPECT_EQ(note->grab().toImage().pixelColor(1, 1), QColor(255, 0, 0));
}

// A note of the default 200 pixels shows what fits of the toolbar, whole;
// the rest is in the extension's menu, each command doing there what its
// control does. A note wide enough has no extension.
TEST_F(NoteWindowTest, EveryToolbarCommandIsWithinReachAtTwoHundredPixels) {
  CNoteWnd* note = New();
  note->setGeometry(100, 100, 200, 200);
  note->show();
  Run(note, ID_NOTE_SHOW_TOOLS);
  CNoteToolbar* bar = note->Toolbar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->Extension()->isVisibleTo(bar));
  EXPECT_LE(bar->Extension()->geometry().right(), bar->width() - 1);
  bar->FillExtensionMenu();
  QMap<QString, QAction*> items;
  for (QAction* a : bar->ExtensionMenu()->actions()) items[a->text()] = a;
  const unsigned first = ID_TOOL_BOLD, last = ID_TOOL_LINK;
  for (unsigned id = first; id <= last; ++id) {
    CFlatBitmapButton* button = bar->Button(id);
    if (!button) continue;
    if (button->isVisibleTo(bar))
      EXPECT_LE(button->geometry().right(), bar->Extension()->x() - 1) << button->toolTip().toStdString();
    else
      EXPECT_TRUE(items.contains(button->toolTip())) << button->toolTip().toStdString();
  }
  ASSERT_FALSE(bar->SizeList()->isVisibleTo(bar));
  ASSERT_TRUE(items.contains("Font Size") && items["Font Size"]->menu());
  ASSERT_TRUE(items.contains("Make selection as link"));

  note->Body()->setPlainText("see here");
  QTextCursor c = note->Body()->textCursor();
  c.setPosition(4);
  c.setPosition(8, QTextCursor::KeepAnchor);
  note->Body()->setTextCursor(c);
  items["Make selection as link"]->trigger();
  EXPECT_TRUE(note->Body()->GetSelLink());
  items["Font Size"]->menu()->actions().at(13)->trigger();
  EXPECT_EQ(note->Body()->GetSelFormat().points, 14);

  note->resize(520, 200);
  EXPECT_FALSE(bar->Extension()->isVisibleTo(bar));
  for (unsigned id = first; id <= last; ++id) {
    if (CFlatBitmapButton* button = bar->Button(id)) {
      EXPECT_TRUE(button->isVisibleTo(bar));
    }
  }
}

TEST_F(NoteWindowTest, TheToolbarFormatsTheSelection) {
  CNoteWnd* note = New();
  Run(note, ID_NOTE_SHOW_TOOLS);
  note->Body()->setPlainText("plain words");
  QTextCursor c = note->Body()->textCursor();
  c.setPosition(0);
  c.setPosition(5, QTextCursor::KeepAnchor);
  note->Body()->setTextCursor(c);
  note->Command(ID_TOOL_BOLD);
  note->Command(ID_TOOL_ALIGN_CENTER);
  EXPECT_TRUE(note->Toolbar()->Pressed(ID_TOOL_BOLD));
  EXPECT_TRUE(note->Toolbar()->Pressed(ID_TOOL_ALIGN_CENTER));
  EXPECT_FALSE(note->Toolbar()->Pressed(ID_TOOL_ALIGN_LEFT));
  note->Command(ID_TOOL_ALIGN_CENTER);  // again: back to the left
  EXPECT_TRUE(note->Toolbar()->Pressed(ID_TOOL_ALIGN_LEFT));
  RtfDocument body = ReadRtf(note->Body()->WriteBody().value());
  ASSERT_FALSE(body.paragraphs.empty());
  const RtfText& first = std::get<RtfText>(body.paragraphs[0].items.at(0));
  EXPECT_EQ(first.text, "plain");
  EXPECT_TRUE(first.format.bold);
}

TEST_F(NoteWindowTest, DestroyAsksUnlessTheProfileSaysNot) {
  CNoteWnd* note = New();
  ASSERT_TRUE(store->SaveNote(note));
  answer = false;
  Run(note, ID_NOTE_DESTROY);
  EXPECT_EQ(asked, QStringList{kDeleteQuestion});
  ASSERT_EQ(store->OpenNotes().size(), 1u);

  profile.values["Default/ConfirmNoteDelete"] = {"0", true};
  asked.clear();
  QPointer<CNoteWnd> watched(note);
  Run(note, ID_NOTE_DESTROY);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(store->OpenNotes().empty());
  EXPECT_TRUE(file.committed.empty());
  EXPECT_TRUE(watched.isNull());
}

TEST_F(NoteWindowTest, HideAndDestroyKeepTheWindowWhenTheStoreFails) {
  CNoteWnd* note = New();
  ASSERT_TRUE(store->SaveNote(note));
  file.failCommit = true;
  QPointer<CNoteWnd> watched(note);
  Run(note, ID_NOTE_HIDE);
  EXPECT_EQ(told, QStringList{kUnableToSave});
  profile.values["Default/ConfirmNoteDelete"] = {"0", true};
  Run(note, ID_NOTE_DESTROY);
  EXPECT_EQ(told, (QStringList{kUnableToSave, kUnableToDelete}));
  EXPECT_FALSE(watched.isNull());
  EXPECT_EQ(store->OpenNotes().size(), 1u);
}

TEST_F(NoteWindowTest, TheCloseBoxHidesOrDestroysAsTheProfileSays) {
  CNoteWnd* note = New();
  note->OnCloseBox();
  Flush();
  EXPECT_TRUE(store->OpenNotes().empty());
  EXPECT_EQ(store->HiddenNotes().size(), 1u);

  profile.values["Default/XHideDeleteNote"] = {"1", true};
  profile.values["Default/ConfirmNoteDelete"] = {"0", true};
  note = New();
  ASSERT_TRUE(store->SaveNote(note));
  note->OnCloseBox();
  Flush();
  EXPECT_TRUE(store->OpenNotes().empty());
  EXPECT_EQ(store->HiddenNotes().size(), 1u);  // only the first
}

TEST_F(NoteWindowTest, SendToSendsToTheChosenListsAndQuickSendDeletesAfterSend) {
  CNoteWnd* note = New();
  sendTo = SendToChoice{"pc2;", "pc3;", false};
  note->Command(ID_NOTE_SEND_TO);
  // The animation's first frame comes with its timer, not with the command:
  // looked at before the event loop runs, which may tick it on a busy machine.
  EXPECT_EQ(note->Status(), kSendIdle);
  Flush();
  ASSERT_EQ(sender->messages.size(), 1u);
  EXPECT_EQ(note->Recipients().To, "pc2;");
  EXPECT_EQ(note->Note().SentCc, "pc3;");
  EXPECT_FALSE(note->DeleteAfterSend());

  // A reply's "&Send" goes at once and, as it always has, deletes the note
  // once everybody has it.
  CNoteWnd* received = Received("pc3", "pc1", "", "{\\rtf1 hi}");
  Run(received, ID_NOTE_REPLY);
  auto* reply = static_cast<CNoteWnd*>(store->OpenNotes().back());
  ASSERT_NE(reply, received);
  Run(reply, ID_NOTE_SEND);
  EXPECT_TRUE(reply->DeleteAfterSend());
  ASSERT_EQ(sender->messages.size(), 2u);
  EXPECT_EQ(sendToAsked, 1);
}

TEST_F(NoteWindowTest, AReplyToANoteSentFromHereAsksWhereTo) {
  CNoteWnd* mine = Received("", "pc2", "", "{\\rtf1 hi}");  // no sender: sent from here
  Run(mine, ID_NOTE_REPLY);
  auto* reply = static_cast<CNoteWnd*>(store->OpenNotes().back());
  EXPECT_EQ(reply->Recipients().To, "");
  Run(reply, ID_NOTE_SEND);
  EXPECT_EQ(sendToAsked, 1);  // cancelled: nothing sent
  EXPECT_TRUE(sender->messages.empty());
}

TEST_F(NoteWindowTest, ReplyAllAndForwardPrepareTheirWindows) {
  CNoteWnd* received = Received("pc3", "pc1;pc3;pc10", "PC3;pc4", "{\\rtf1 hi}");
  Run(received, ID_NOTE_REPLY_ALL);
  auto* reply = static_cast<CNoteWnd*>(store->OpenNotes().back());
  EXPECT_EQ(reply->Recipients().To, "pc3");
  EXPECT_EQ(reply->Recipients().Cc, "pc1;pc10;pc4;");
  EXPECT_EQ(reply->Note().Title, "Re: Lunch");
  EXPECT_EQ(reply->Note().Sender, "");
  EXPECT_EQ(reply->Mode(), kNoteModeReply);
  EXPECT_FALSE(reply->Body()->isReadOnly());
  EXPECT_EQ(reply->Body()->document()->toPlainText(), "\n---- Pc3 wrote ----\nhi");

  Run(received, ID_NOTE_FORWARD);
  auto* forward = static_cast<CNoteWnd*>(store->OpenNotes().back());
  EXPECT_EQ(forward->Note().Title, "[Fwd: Lunch]");
  EXPECT_EQ(forward->Recipients().To, "");
  EXPECT_EQ(forward->Mode(), kNoteModeForward);
  EXPECT_TRUE(forward->Body()->document()->toPlainText().startsWith("\n---- Original Message ----\n"));
}

TEST_F(NoteWindowTest, TheSendStateFromTheDeliveryReport) {
  CNoteWnd* note = New();
  Run(note, ID_NOTE_SHOW_TOOLS);
  sendTo = SendToChoice{"pc2;", "", true};
  Run(note, ID_NOTE_SEND_TO);
  ASSERT_EQ(sender->dones.size(), 1u);
  sender->dones[0](NoteSendResult::Sent);
  EXPECT_TRUE(note->Note().Flags & NOTE_SENT);
  EXPECT_TRUE(note->Body()->isReadOnly());
  EXPECT_EQ(note->Toolbar(), nullptr);

  // Somebody failed: kept, failed state, the lists for the tip.
  note->OnSendResult("pc2;", "", "");
  EXPECT_EQ(note->Status(), kSendFailed);
  EXPECT_EQ(note->Note().FailedTo, "pc2;");
  EXPECT_EQ(store->OpenNotes().size(), 1u);

  // Delivered, to be deleted, but the store cannot: kept and told.
  file.failCommit = true;
  note->OnSendResult("", "", "");
  EXPECT_EQ(note->Status(), kSendDelivered);
  EXPECT_EQ(note->Note().FailedTo, "");
  EXPECT_EQ(told, QStringList{kUnableToDelete});
  EXPECT_EQ(store->OpenNotes().size(), 1u);

  // Delivered and deleted.
  file.failCommit = false;
  QPointer<CNoteWnd> watched(note);
  note->OnSendResult("", "", "");
  Flush();
  EXPECT_TRUE(watched.isNull());
  EXPECT_TRUE(store->OpenNotes().empty());
}

// The server relays a note and reports on it before the sender's worker has
// handed back how the send ended: the report still counts.
TEST_F(NoteWindowTest, AReportThatOvertakesTheSendsOutcomeIsApplied) {
  const struct {
    const char* what;
    Bytes report;
    NoteSendResult outcome;  // as the send's worker hands it back afterwards
  } cases[] = {
      {"somebody failed", Hex("00000000 04 00 \"pc2;\""), NoteSendResult::Sent},
      {"and the last bytes failed", Hex("00000000 04 00 \"pc2;\""), NoteSendResult::SendFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CNoteWnd* note = New();
    sendTo = SendToChoice{"pc2;pc3;", "", true};
    Run(note, ID_NOTE_SEND_TO);
    ASSERT_EQ(sender->dones.size(), 1u);
    store->ApplyReceipt(c.report);
    EXPECT_EQ(note->Status(), kSendFailed);
    EXPECT_TRUE(note->Note().Flags & NOTE_SENT);
    NoteRecord stored = *store->ReadRecord(note->Note().Id);
    EXPECT_EQ(stored.FailedTo, "pc2;");
    EXPECT_EQ(stored.Flags, NOTE_READONLY | NOTE_SENT);
    sender->dones[0](c.outcome);
    EXPECT_EQ(note->Status(), kSendFailed);
    EXPECT_EQ(note->Note().FailedTo, "pc2;");
    EXPECT_EQ(store->ReadRecord(note->Note().Id)->Flags, NOTE_READONLY | NOTE_SENT);
    sender->dones.clear();
    store->DeleteNote(note);
    note->Destroy();
    Flush();
  }

  // Everybody has it: a note sent to be deleted goes, from the screen and the store.
  CNoteWnd* note = New();
  sendTo = SendToChoice{"pc2;", "", true};
  Run(note, ID_NOTE_SEND_TO);
  QPointer<CNoteWnd> watched(note);
  store->ApplyReceipt(Hex("00000000 00 00  00 00  00 00"));
  Flush();
  EXPECT_TRUE(watched.isNull());
  EXPECT_TRUE(store->OpenNotes().empty());
  EXPECT_TRUE(file.committed.empty());
  sender->dones[0](NoteSendResult::Sent);
  EXPECT_TRUE(file.working.empty());
  EXPECT_TRUE(told.isEmpty());
}

TEST_F(NoteWindowTest, TheAnimationRunsOnItsTimerAndAReportStopsIt) {
  CNoteWnd* note = New();
  note->StartSendAnimation();
  ASSERT_TRUE(testing::ProcessUntil([note] { return note->Status() == kSendFrame2; }, 2000));
  note->OnSendResult("", "", "");
  EXPECT_EQ(note->Status(), kSendDelivered);
  // A frame timer left running would have ticked before the wait ends.
  ASSERT_TRUE(testing::ProcessTimersDueWithin(2 * static_cast<int>(SendAnimation::kFrame.count())));
  EXPECT_EQ(note->Status(), kSendDelivered);
}

// The cost of fitting the caption is counted, not timed: each fit measures
// a few prefixes, about log2 of the caption's length, however long the
// title. A fit that dropped one character at a time would measure tens of
// thousands.
TEST_F(NoteWindowTest, A65535CharacterTitleIsCutQuickly) {
  CNoteWnd* note = Received("pc3", "pc1", "", "{\\rtf1 hi}");
  NoteRecord r = note->Note();
  r.Title = std::string(65535, 'W');
  const std::size_t length = 65535 + std::string(" From : Pc3").size();
  const std::size_t perFit = static_cast<std::size_t>(std::ceil(std::log2(length))) + 2;
  std::size_t before = note->CaptionMeasurements();
  note->SetNote(r);
  EXPECT_LE(note->CaptionMeasurements() - before, perFit);
  for (int width : {300, 200, 600}) {
    before = note->CaptionMeasurements();
    note->resize(width, 200);
    EXPECT_LE(note->CaptionMeasurements() - before, perFit) << width;
    QString shown = note->ShownCaption();
    EXPECT_TRUE(shown.endsWith("...")) << width;
    EXPECT_LT(shown.size(), width) << width;
  }
}

TEST_F(NoteWindowTest, TheCaptionShowsTitleAndSender) {
  CNoteWnd* note = Received("pc3", "pc1", "", "{\\rtf1 hi}");
  note->resize(600, 200);
  EXPECT_EQ(note->ShownCaption(), "Lunch From : Pc3");
  note->resize(60, 200);
  EXPECT_EQ(note->ShownCaption(), "...");  // nothing fits beside the boxes
  // The caption font is 10 points on this screen, whatever height the record came with.
  const int tenPoints = CaptionFontHeight(qRound(note->screen()->logicalDotsPerInchY()));
  EXPECT_EQ(note->Note().Font.height, tenPoints);
  NoteRecord other = note->Note();
  other.Font.height = tenPoints - 7;
  note->SetNote(other);
  EXPECT_EQ(note->Note().Font.height, tenPoints);
}

TEST_F(NoteWindowTest, TheSampleNoteHandsItsPlaceOverAndCloses) {
  auto* sample = new CNoteWnd(windows->Host());
  sample->Create(NoteRect{10, 20, 210, 170}, 200, 150);
  NoteRecord r;
  r.Rect = {10, 20, 210, 170};
  sample->SetNote(r);
  std::optional<NoteRect> reported;
  sample->EnterPlacementMode([&reported](const NoteRect& at) { reported = at; });
  EXPECT_TRUE(sample->Body()->isReadOnly());
  EXPECT_EQ(sample->Body()->toPlainText(), kPlacementText);
  EXPECT_EQ(sample->Body()->MenuState().sample, true);
  sample->setGeometry(30, 40, 300, 120);
  QPointer<CNoteWnd> watched(sample);
  sample->OnCloseBox();
  Flush();
  EXPECT_EQ(reported, (NoteRect{30, 40, 330, 160}));
  EXPECT_TRUE(watched.isNull());
  EXPECT_TRUE(store->OpenNotes().empty());
}

TEST_F(NoteWindowTest, StayOnTopFollowsTheRecord) {
  CNoteWnd* note = Received("pc3", "pc1", "", "{\\rtf1 hi}");
  EXPECT_TRUE(note->windowFlags() & Qt::WindowStaysOnTopHint);
  Run(note, ID_NOTE_STAY_ON_TOP);
  EXPECT_FALSE(note->Note().StayOnTop);
  EXPECT_FALSE(note->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(note->Body()->m_bStayOnTop);
}

// A main window with a menu bar and a toolbar, as the console's has.
struct MenuWindow {
  MenuWindow() {
    menus->addMenu("&Action");
    tools->addAction("New Note");
  }
  QMainWindow window;
  QMenuBar* menus = window.menuBar();
  QToolBar* tools = window.addToolBar("Tools");
};

// A new note goes where the console puts it: inside the screen's work
// area, clear of the main window's menu bar and toolbar and of a note that
// stays on top, and the next one a step down and right of it; its place is
// one asked for, not left to the window manager. A stored note keeps its
// rectangle.
TEST_F(NoteWindowTest, NewNotesArePlacedByTheConsole) {
  MenuWindow main;
  QMenuBar* menus = main.menus;
  QToolBar* tools = main.tools;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  main.window.setGeometry(area);
  main.window.show();
  windows->Host().mainWindow = &main.window;
  CNoteWnd* onTop = Received("pc3", "pc1", "", "{\\rtf1 hi}");  // stored at (0, 0), staying on top
  ASSERT_TRUE(onTop->Note().StayOnTop);
  const QRect onTopAt = onTop->geometry();

  CNoteWnd* first = New();
  const QRect at = first->geometry();
  EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y();
  for (const QRect& clear : {QRect(menus->mapToGlobal(QPoint()), menus->size()),
                             QRect(tools->mapToGlobal(QPoint()), tools->size()), onTopAt})
    EXPECT_FALSE(at.intersects(clear)) << at.x() << "," << at.y();
  EXPECT_TRUE(first->testAttribute(Qt::WA_Moved));
  EXPECT_EQ(first->Note().Rect, first->WindowRect());
  EXPECT_EQ(New()->geometry().topLeft(), at.topLeft() + QPoint(NotePlacement::kStep, NotePlacement::kStep));
  EXPECT_EQ(onTop->geometry(), onTopAt);
}

// With the main window put away (in the tray), a new note stays clear of
// where its menus will stand once it comes back maximized.
TEST_F(NoteWindowTest, NotesStayClearOfWhereThePutAwayWindowsMenusWillBe) {
  MenuWindow main;
  windows->Host().mainWindow = &main.window;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int menusBottom = area.top() + main.menus->sizeHint().height() + main.tools->sizeHint().height();
  const QRect at = New()->geometry();
  EXPECT_GE(at.top(), menusBottom);
  EXPECT_TRUE(area.contains(at));
}

// A note the user makes (a new note, a reply) comes with the keyboard in
// its body, so that what is typed next goes into it.
TEST_F(NoteWindowTest, ANoteTheUserMakesHasTheKeyboard) {
  CNoteWnd* received = Received("pc3", "pc1", "", "{\\rtf1 hi}");
  CNoteWnd* note = New();
  ASSERT_TRUE(testing::ProcessUntil([note] { return note->isActiveWindow(); }));
  EXPECT_EQ(QApplication::focusWidget(), note->Body());
  QTest::keyClicks(QApplication::focusWidget(), "hello note");
  EXPECT_EQ(note->Body()->toPlainText(), "hello note");

  Run(received, ID_NOTE_REPLY);
  auto* reply = static_cast<CNoteWnd*>(store->OpenNotes().back());
  ASSERT_TRUE(testing::ProcessUntil([reply] { return reply->isActiveWindow(); }));
  EXPECT_EQ(QApplication::focusWidget(), reply->Body());
}

}  // namespace
}  // namespace ostrel
