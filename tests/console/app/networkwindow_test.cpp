// The network window on the offscreen screen against a scripted server:
// the refresh fills the tree and the counters, selecting a machine asks for
// its report and the view shows it page by page (a machine without a report
// keeps each page's header; a large window gives the report its room and
// whole values), a second refresh waits for the first, and the
// administrator's login, whose session the product key follows.

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "console/core/framestate.h"
#include "console/network/gui/childframe.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/network/gui/leftview.h"
#include "console/app/console.h"
#include "console/app/consoleevents.h"
#include "console/inventory/gui/remoteinstallhooks.h"
#include "console/core/recordfile.h"
#include "protocol/machinereport.h"
#include "console/network/gui/ostrelview.h"
#include "console/network/sysinfopages.h"
#include "console/notes/gui/notewindows.h"
#include "console/notes/gui/sendtodlg.h"
#include "qtapp.h"
#include "reportfixture.h"
#include "scriptedserver.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::ScriptedServer;

class NetworkWindowTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
    UseAdminSettings();
    // The page the view highlighted last is kept for the whole run (a
    // console has one network window, made once); each test's window opens
    // on General as a console's first does, and leaves no other page behind.
    ViewSelectedPage() = {};
  }
  void TearDown() override {
    ViewSelectedPage() = {};
    StartDirTest::TearDown();
  }
  std::unique_ptr<Console> MakeConsole(const ScriptedServer& server) {
    auto console = std::make_unique<Console>(false);
    CMainFrame* frame = &console->Frame();
    frame->m_inform = [this](const QString& t) { told.push_back(t); };
    frame->m_requestMessage = [this](const RequestMessage& m) { told.push_back(QString::fromStdString(m.text)); };
    console->Login().askPassword = [this] {
      ++passwordAsked;
      return password;
    };
    Endpoint at = server.endpoint();
    console->GetDocument().SetServerEndpoint([at] { return at; });
    frame->OpenNetworkWindow();
    return console;
  }
  static QTreeWidgetItem* Machine(CLeftView* tree, const char* name) {
    QTreeWidgetItem* root = tree->NetworkRoot();
    for (int i = 0; root && i < root->childCount(); ++i)
      if (root->child(i)->text(0) == name) return root->child(i);
    return nullptr;
  }

  // Clicks the page in the view's navigation grid.
  static void ShowPage(COstrelView* view, int page) {
    FlexGridView* nav = view->Navigation();
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->CellRect(page, 0).center());
  }
  // The texts of the detail grid that its columns do not hold whole.
  static QStringList CutTexts(const FlexGridView* grid) {
    QStringList cut;
    const GridModel& g = grid->Model();
    for (int r = 0; r < g.Rows(); ++r)
      for (int c = 0; c < g.Cols(); ++c) {
        const QString text = QString::fromStdString(g.TextMatrix(r, c));
        if (grid->fontMetrics().horizontalAdvance(text) + 6 > grid->ColumnWidthPx(c)) cut << text;
      }
    return cut;
  }

  QStringList told;
  std::optional<std::string> password;
  int passwordAsked = 0;
};

TEST_F(NetworkWindowTest, RefreshThenSelectingAMachineShowsItsReport) {
  ScriptedServer server({{0x2007, testing::kStatusReply}, {0x2008, testing::kInfoReply}});
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  CChildFrame* window = frame->NetworkWindow();
  ASSERT_NE(window, nullptr);
  CLeftView* tree = window->Tree();
  COstrelView* view = window->SystemInfo();

  ASSERT_TRUE(frame->PostCommand(ID_REFRESH));
  ASSERT_TRUE(testing::ProcessUntil([&] { return Machine(tree, "Pc02") != nullptr; }));
  EXPECT_FALSE(console->GetDocument().Machines().IsBusy());
  EXPECT_EQ(tree->NetworkRoot()->text(0), "Entire Network");
  EXPECT_TRUE(tree->NetworkRoot()->isExpanded());
  EXPECT_EQ(CLeftView::ImageOf(Machine(tree, "Pc01")), 16);  // Windows XP, console running
  EXPECT_EQ(CLeftView::ImageOf(Machine(tree, "Pc02")), kImageOtherDown);
  ASSERT_NE(tree->QueryRoot(), nullptr);
  EXPECT_EQ(view->Counters().windowsXP, "- 1");
  EXPECT_EQ(view->Counters().others, " 1");
  EXPECT_EQ(view->Counters().total, "2");
  EXPECT_EQ(console->GetDocument().Machines().Names(), (std::vector<std::string>{"Pc01", "Pc02"}));

  // A machine of another system is asked for like any other.
  tree->setCurrentItem(Machine(tree, "Pc02"));
  ASSERT_TRUE(testing::ProcessUntil([&] { return server.requests().size() == 2; }));
  EXPECT_EQ(server.requests()[1], Hex(R"(08 20 04 00 "Pc02")"));
  EXPECT_EQ(view->Title(), "System Information - Pc02");
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().MachineInfo().GetMachineInfo() != nullptr; }));
  const GridModel& detail = view->Detail()->Model();
  EXPECT_EQ(detail.TextMatrix(1, 2), " x86");
  EXPECT_EQ(detail.TextMatrix(9, 2), " ****");  // the product key, no administrator logged in

  // The Software page from the navigation grid.
  FlexGridView* nav = view->Navigation();
  QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->CellRect(kSoftwarePage, 0).center());
  EXPECT_EQ(detail.TextMatrix(2, 0), " gimp");
  QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->CellRect(kGeneralPage, 0).center());
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();

  // The roots ask for nothing: a request would be under way (busy) or done
  // (a third request at the server) once the frame's posted calls have run.
  tree->setCurrentItem(tree->QueryRoot());
  ASSERT_TRUE(testing::ProcessPosted(frame));
  EXPECT_FALSE(console->GetDocument().MachineInfo().IsBusy());
  EXPECT_EQ(server.requests().size(), std::size_t{2});
  EXPECT_FALSE(tree->CanExport());
  EXPECT_FALSE(frame->ExportAllowed());
  tree->setCurrentItem(tree->NetworkRoot());
  EXPECT_TRUE(tree->CanExport());
  EXPECT_TRUE(frame->ExportAllowed());
  std::vector<std::string> exported;
  frame->m_exportMachines = [&](const std::vector<std::string>& names, QWidget*) { exported = names; };
  ASSERT_TRUE(frame->PostCommand(ID_EXPORT));
  ASSERT_TRUE(testing::ProcessUntil([&] { return !exported.empty(); }));
  EXPECT_EQ(exported, (std::vector<std::string>{"Pc01", "Pc02"}));
  window->NextPane(1);  // the system-information pane exports nothing
  EXPECT_FALSE(frame->ExportAllowed());
  EXPECT_FALSE(frame->IsCommandEnabled(ID_EXPORT));
}

// A machine that is up but never uploaded, and one whose report cannot be
// had: every page keeps its header and columns over an empty row, under
// the selected machine's title.
TEST_F(NetworkWindowTest, AMachineWithoutAReportKeepsEveryPagesHeaderAndColumns) {
  ScriptedServer server([](const Bytes& request) -> std::optional<Bytes> {
    if (request.size() >= 2 && LoadU16(request.data()) == 0x2007) return testing::kStatusReply;
    if (request == Hex(R"(08 20 04 00 "Pc01")")) return testing::kInfoReply;
    if (request == Hex(R"(08 20 04 00 "Pc02")")) return Hex("08 20 00 00");
    return std::nullopt;  // closed unanswered
  });
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  frame->show();
  CLeftView* tree = frame->NetworkWindow()->Tree();
  COstrelView* view = frame->NetworkWindow()->SystemInfo();
  ASSERT_TRUE(frame->PostCommand(ID_REFRESH));
  ASSERT_TRUE(testing::ProcessUntil([&] { return Machine(tree, "Pc02") != nullptr; }));
  tree->setCurrentItem(Machine(tree, "Pc01"));
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().MachineInfo().GetMachineInfo() != nullptr; }));

  auto expectEmptyPages = [&](const char* machine) {
    for (int page = kGeneralPage; page < kPageCount; ++page) {
      ShowPage(view, page);
      const FlexGridView* detail = view->Detail();
      const GridModel& g = detail->Model();
      ASSERT_EQ(g.Rows(), 2) << machine << " page " << page;
      EXPECT_GE(g.Cols(), page == kSoftwarePage ? 1 : 3);
      for (int c = 0; c < g.Cols(); ++c) {
        const QString header = QString::fromStdString(g.TextMatrix(0, c)).trimmed();
        EXPECT_FALSE(header.isEmpty()) << machine << " page " << page << " column " << c;
        EXPECT_GT(detail->ColumnWidthPx(c), detail->fontMetrics().horizontalAdvance(header));
        EXPECT_EQ(g.TextMatrix(1, c), "");
      }
    }
  };
  tree->setCurrentItem(Machine(tree, "Pc02"));
  ASSERT_TRUE(testing::ProcessUntil([&] { return server.requests().size() == 3 && !console->GetDocument().MachineInfo().IsBusy(); }));
  EXPECT_EQ(view->Title(), "System Information - Pc02");
  expectEmptyPages("Pc02");
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();

  // A report that cannot be had says so, and the pages stay whole.
  ASSERT_TRUE(console->GetDocument().SelectMachine("Pc03"));
  ASSERT_TRUE(testing::ProcessUntil([&] { return !told.isEmpty() && !console->GetDocument().MachineInfo().IsBusy(); }));
  expectEmptyPages("Pc03");
}

// In a large window the report's grid takes the room (its designed size is
// its least), and its columns are as wide as their widest value.
TEST_F(NetworkWindowTest, AMaximisedWindowGivesTheReportItsRoomAndWholeValues) {
  MachineReport report;
  report.hardware.osName = "Debian GNU/Linux 12 (bookworm)";
  report.hardware.additionalInfo = "Service Pack 3 (build 2600.xpsp_sp3_qfe.101209-1646) Professional Edition";
  report.hardware.registeredOrganisation = "Consolidated Widget Manufacturing and Distribution Company Limited";
  report.hardware.deviceClasses = {
      {"Display", {{"Radeon", "Radeon HD 5450 / 6350 graphics adapter with its long description",
                    "Advanced Micro Devices, Inc. [AMD/ATI] Graphics Division", 0, 0}}}};
  const Bytes reply = Cat({Hex("08 20"), BuildReport(report)});
  ScriptedServer server({{0x2008, reply}});
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  frame->resize(1280, 800);
  frame->show();
  ASSERT_TRUE(console->GetDocument().SelectMachine("Pc1"));
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().MachineInfo().GetMachineInfo() != nullptr; }));
  COstrelView* view = frame->NetworkWindow()->SystemInfo();
  FlexGridView* detail = view->Detail();
  QCoreApplication::processEvents();

  const QSize designed = DialogSize(328, 181);
  EXPECT_GT(detail->width(), designed.width() + 100);
  EXPECT_GT(detail->height(), designed.height() + 100);
  // Inside the pane, without a scroll bar of the pane's own.
  const QRect inPane(detail->mapTo(view, QPoint(0, 0)), detail->size());
  EXPECT_TRUE(view->viewport()->rect().contains(inPane)) << inPane.x() << "," << inPane.y();
  EXPECT_LE(view->viewport()->width() - inPane.right(), 10);
  // All sixteen rows of General fit.
  EXPECT_GE(detail->viewport()->height(), 16 * detail->RowHeightPx(1));

  ShowPage(view, kGeneralPage);
  EXPECT_TRUE(CutTexts(detail).isEmpty()) << CutTexts(detail).join("|").toStdString();
  EXPECT_NE(detail->Model().TextMatrix(7, 2).find("Professional Edition"), std::string::npos);
  ShowPage(view, kDevicesPage);
  EXPECT_TRUE(CutTexts(detail).isEmpty()) << CutTexts(detail).join("|").toStdString();

  // Back in a small window the grid keeps its designed size and scrolls.
  frame->showNormal();
  frame->resize(500, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(detail->size(), designed);
}

TEST_F(NetworkWindowTest, TheFirstShowingBeforeAnyServerIsHeardWaitsForOne) {
  ScriptedServer server({{0x2007, testing::kStatusReply}});
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  const Endpoint at = server.endpoint();
  bool heard = false;
  console->GetDocument().SetServerEndpoint([&] { return heard ? at : Endpoint{0, at.port}; });
  frame->OnMyNetwork();
  // A refresh posted by the showing has run by now: it would be under way,
  // or have told "Unable to Connect".
  ASSERT_TRUE(testing::ProcessPosted(frame));
  EXPECT_FALSE(console->GetDocument().Machines().IsBusy());
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(told.isEmpty());  // no "Unable to Connect" for a server not heard yet
  heard = true;
  // The link hears the server.
  ConsoleEvents& events = console->Events();
  events.TrayLookChanged({true, at.addr});
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().Machines().GetCount() == 2; }));
  events.TrayLookChanged({true, at.addr});  // later announcements start nothing
  // A refresh the later picker asked for would start with the commands posted now.
  ASSERT_TRUE(testing::ProcessPosted(frame));
  EXPECT_FALSE(console->GetDocument().Machines().IsBusy());
  EXPECT_FALSE(frame->State().ProgressRunning());
  EXPECT_EQ(server.connections(), 1);
}

// A note's PC picker in a session where the network window fetched nothing:
// the list is fetched once, and the next picker has it at once.
TEST_F(NetworkWindowTest, ThePcPickerHasTheListFetchedOnce) {
  ScriptedServer server({{0x2007, testing::kStatusReply}});
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  PcNameSource* names = console->NoteWindows().Host().names;
  ASSERT_NE(names, nullptr);
  CActivePCDlg first(names);
  EXPECT_TRUE(first.Waiting());
  CActivePCDlg second(names);  // a second picker waits for the same answer
  ASSERT_TRUE(testing::ProcessUntil([&] { return !first.Waiting() && !second.Waiting(); }));
  ASSERT_EQ(first.List()->count(), 2);
  EXPECT_EQ(first.List()->item(0)->text(), "Pc01");
  EXPECT_EQ(second.List()->count(), 2);
  CActivePCDlg later(names);
  EXPECT_FALSE(later.Waiting());
  EXPECT_EQ(later.List()->count(), 2);
  // A refresh the later picker asked for would start with the commands posted now.
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(console->GetDocument().Machines().IsBusy());
  EXPECT_FALSE(frame->State().ProgressRunning());
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
}

// A fetch that fails still answers the picker waiting on it (no machines,
// and the request's box), and the next picker asks the server again.
TEST_F(NetworkWindowTest, APickerAfterAFailedFetchAsksAgain) {
  std::atomic<int> asked{0};
  ScriptedServer server([&asked](const Bytes&) -> std::optional<Bytes> {
    if (asked++ == 0) return std::nullopt;  // the first request gets no reply
    return testing::kStatusReply;
  });
  auto console = MakeConsole(server);
  PcNameSource* names = console->NoteWindows().Host().names;
  ASSERT_NE(names, nullptr);
  CActivePCDlg first(names);
  ASSERT_TRUE(testing::ProcessUntil([&] { return !first.Waiting(); }));
  EXPECT_EQ(first.List()->count(), 0);
  EXPECT_EQ(told, QStringList{kServerNotResponding});
  CActivePCDlg second(names);
  EXPECT_TRUE(second.Waiting());
  ASSERT_TRUE(testing::ProcessUntil([&] { return !second.Waiting(); }));
  EXPECT_EQ(second.List()->count(), 2);
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(NetworkWindowTest, ASecondRefreshWaitsForTheFirst) {
  ScriptedServer silent(2, {}, true);
  auto console = MakeConsole(silent);
  CMainFrame* frame = &console->Frame();
  ASSERT_TRUE(frame->PostCommand(ID_VIEW_REFRESH));  // F5 in the tree
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().Machines().IsBusy(); }));
  EXPECT_TRUE(frame->State().ProgressRunning());
  frame->PostCommand(ID_REFRESH);
  ASSERT_TRUE(testing::ProcessUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told, QStringList{"Previous refresh is in progress and it is waiting for response from server."});
}

TEST_F(NetworkWindowTest, TheLoginHoldsTheSessionAndTheProductKeyFollowsIt) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x2008, testing::kInfoReply}});
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  COstrelView* view = frame->NetworkWindow()->SystemInfo();
  ASSERT_TRUE(console->GetDocument().SelectMachine("Pc1"));
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().MachineInfo().GetMachineInfo() != nullptr; }));
  EXPECT_EQ(view->Detail()->Model().TextMatrix(9, 2), " ****");

  password = "qorbe";
  ASSERT_TRUE(frame->PostCommand(ID_LICENCE));
  ASSERT_TRUE(testing::ProcessUntil([&] { return console->GetDocument().Session().IsLoggedIn(); }));
  EXPECT_EQ(server.requests().back(), Hex(R"(24 10 0D 00 "Administrator" 0D 00 "JX6ikbuqXmBnk")"));
  EXPECT_EQ(view->Detail()->Model().TextMatrix(9, 2), " KEY1");
  // Logged in: the command asks nothing more, neither the user nor the server.
  password.reset();
  const std::size_t requests = server.requests().size();
  ASSERT_TRUE(frame->PostCommand(ID_LICENCE));
  ASSERT_TRUE(testing::ProcessPosted(frame));
  EXPECT_EQ(passwordAsked, 1);
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_TRUE(console->GetDocument().Session().IsLoggedIn());

  // The heartbeat's watchdog ends the session.
  console->GetDocument().ForgetLogin();
  EXPECT_FALSE(console->GetDocument().Session().IsLoggedIn());
  EXPECT_EQ(view->Detail()->Model().TextMatrix(9, 2), " ****");
}

TEST_F(NetworkWindowTest, AWrongPasswordEndsTheSession) {
  ScriptedServer server({{0x1024, Hex("24 10 FC FF")}});
  auto console = MakeConsole(server);
  CMainFrame* frame = &console->Frame();
  password = "wrong";
  frame->PostCommand(ID_LICENCE);
  ASSERT_TRUE(testing::ProcessUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told, QStringList{"Authentication failed, please verify the password."});
  EXPECT_FALSE(console->GetDocument().Session().IsLoggedIn());
}

}  // namespace
}  // namespace ostrel
