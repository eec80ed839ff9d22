// The licence window on the offscreen screen against a scripted server:
// "&View/&Licence" logs in and opens it, the table fills the grid, the views
// filter it, clicks switch an alert, open the modify dialog, the PCs that
// hold a product and the options menu, a change runs beside the window, the
// export writes what the grid shows, and a session that ended is asked for
// again.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <poll.h>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/framestate.h"
#include "console/core/controls/gui/flexgridview.h"
#include "console/app/console.h"
#include "console/core/controls/gui/richtooltipwindow.h"
#include "console/inventory/gui/installedondlg.h"
#include "console/inventory/gui/licenceframe.h"
#include "console/inventory/gui/licenceview.h"
#include "console/inventory/gui/modifylicencedlg.h"
#include "golden.h"
#include "loopback.h"
#include "keyboardorder.h"
#include "qtapp.h"
#include "scriptedserver.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::ProcessUntil;
using testing::ScriptedServer;

// bash: alert on, 2 installations, 1 licence, limit 1, on pc1 and PC2;
// gimp: alert off, 1 installation, unlimited, limit 5, on pc1.
const Bytes kTable = Hex(R"(22 10 00 00 02 00 00 00
    01 04 00 "bash" 02 00 00 00 01 00 00 00 01 00 00 00 08 00 00 00 "pc1;PC2;"
    00 04 00 "gimp" 01 00 00 00 FF FF FF FF 05 00 00 00 04 00 00 00 "pc1;")");

class LicenceWindowTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
    UseAdminSettings();
  }
  // The frame with its network window, logged in through "&Licence", the
  // licence window open and its table in.
  CLicenceView* Open(const ScriptedServer& server) {
    console = std::make_unique<Console>(false);
    frame = &console->Frame();
    frame->m_inform = [this](const QString& t) { told.push_back(t); };
    frame->m_requestMessage = [this](const RequestMessage& m) { told.push_back(QString::fromStdString(m.text)); };
    console->Login().askPassword = [this]() -> std::optional<std::string> {
      ++asked;
      return "qorbe";
    };
    Endpoint at = server.endpoint();
    console->GetDocument().SetServerEndpoint([at] { return at; });
    frame->OpenNetworkWindow();
    frame->show();
    EXPECT_TRUE(frame->PostCommand(ID_LICENCE));
    EXPECT_TRUE(ProcessUntil([&] { return frame->LicenceWindow() != nullptr; }));
    CLicenceView* view = frame->LicenceWindow()->View();
    view->m_inform = [this](const QString& t) { told.push_back(t); };
    EXPECT_TRUE(ProcessUntil([&] { return view->Rows().size() == 2; }));
    return view;
  }
  static QPoint At(CLicenceView* view, int row, int column) {
    return view->Grid()->CellRect(row, column).center();
  }
  static void Click(CLicenceView* view, int row, int column, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(view->Grid()->viewport(), button, {}, At(view, row, column));
  }
  static void DoubleClick(CLicenceView* view, int row, int column) {
    QTest::mouseDClick(view->Grid()->viewport(), Qt::LeftButton, {}, At(view, row, column));
  }
  // How many requests with the code the server has had.
  static int Asked(const ScriptedServer& server, std::uint16_t code) {
    int n = 0;
    for (const Bytes& r : server.requests()) n += r.size() >= 2 && LoadU16(r.data()) == code;
    return n;
  }

  std::unique_ptr<Console> console;
  CMainFrame* frame = nullptr;
  QStringList told;
  int asked = 0;
};

TEST_F(LicenceWindowTest, TheLicenceCommandLogsInOpensTheWindowAndFillsTheGrid) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}});
  CLicenceView* view = Open(server);
  EXPECT_EQ(asked, 1);
  const GridModel& grid = view->Grid()->Model();
  ASSERT_EQ(grid.Rows(), 3);
  EXPECT_EQ(grid.TextMatrix(1, 1), "bash");
  EXPECT_EQ(grid.TextMatrix(1, 3), "  1");
  EXPECT_EQ(grid.TextMatrix(2, 3), "Unlimited");
  EXPECT_TRUE(grid.Cell(1, 0).fontBold);
  EXPECT_EQ(grid.Cell(1, 0).foreColor, ColorRef{0x0000FF});
  EXPECT_EQ(server.requests().back(), Hex(R"(22 10 0D 00 "Administrator" 0D 00 "JX6ikbuqXmBnk")"));
  EXPECT_NE(view->HelpTip(), nullptr);
  ASSERT_EQ(view->HelpTip()->Logic().Tools().size(), 1u);
  EXPECT_EQ(view->HelpTip()->m_nMaxTipWidth, 350);
  // The help and the columns cover the grid's area as it was laid out, and
  // follow it when the window grows.
  for (QSize size : {QSize(0, 0), frame->size() + QSize(300, 200)}) {
    if (!size.isEmpty()) frame->resize(size);
    QCoreApplication::processEvents();
    const QRect area = view->Grid()->viewport()->rect();
    const QRect help(view->mapFromGlobal(view->Grid()->viewport()->mapToGlobal(QPoint(0, 0))), area.size());
    const Rect tool = view->HelpTip()->Logic().Tools()[0].m_rect;
    EXPECT_EQ(QRect(tool.left, tool.top, tool.right - tool.left, tool.bottom - tool.top), help);
    const std::array<int, kLicenceColumns> fitted = LicenceColumnWidths(area.width(), view->logicalDpiX());
    for (int c = 0; c < kLicenceColumns; ++c) EXPECT_EQ(grid.ColWidth(c), fitted[static_cast<std::size_t>(c)]);
  }
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();

  // Again while it is in front: every product, fetched again; no second window.
  const int fetches = Asked(server, 0x1022);
  ASSERT_TRUE(frame->PostCommand(ID_LICENCE));
  ASSERT_TRUE(ProcessUntil([&] { return Asked(server, 0x1022) == fetches + 1 && !view->Client().IsBusy(); }));
  EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(asked, 1);

  // The session ends (the heartbeat's watchdog): the next one asks again.
  console->GetDocument().ForgetLogin();
  ASSERT_TRUE(frame->PostCommand(ID_LICENCE));
  ASSERT_TRUE(ProcessUntil([&] { return asked == 2 && Asked(server, 0x1022) == fetches + 2; }));
  ASSERT_TRUE(ProcessUntil([&] { return !view->Client().IsBusy(); }));
}

// The console holds the table once: the view's rows are the client's items.
// While a new table is on its way the rows shown still answer, and the
// view takes the new table when it has come.
TEST_F(LicenceWindowTest, TheViewShowsTheClientsTableAndKeepsItWhileANewOneComes) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}});
  CLicenceView* view = Open(server);
  ASSERT_EQ(view->Client().GetItems().size(), 2u);
  EXPECT_EQ(&view->Rows()[1], &view->Client().GetItems()[1]);

  auto silent = std::make_unique<ScriptedServer>(2, Bytes{}, true);
  const Endpoint at = silent->endpoint();
  console->GetDocument().SetServerEndpoint([at] { return at; });
  view->OnViewRefresh();
  ASSERT_TRUE(ProcessUntil([&] { return silent->connections() == 1; }));
  EXPECT_TRUE(view->Client().IsBusy());
  EXPECT_TRUE(view->Client().GetItems().empty());
  std::string listed;
  view->m_showInstalledOn = [&](const LicenceItem& item) { listed = item.installedOn; };
  DoubleClick(view, 1, kColSoftware);
  ASSERT_TRUE(ProcessUntil([&] { return !listed.empty(); }));
  EXPECT_EQ(listed, "pc1;PC2;");
  EXPECT_EQ(view->Grid()->Model().TextMatrix(2, kColSoftware), "gimp");

  silent.reset();  // the connection closes unanswered
  ASSERT_TRUE(ProcessUntil([&] { return !view->Client().IsBusy(); }));
  EXPECT_TRUE(view->Rows().empty());
  EXPECT_EQ(view->Grid()->Model().Rows(), 1);
  EXPECT_EQ(told, QStringList{"Ostrel server is not responding."});
}

// A table of 5,000 products costs the grid the same layouts and painted
// cells as one of 1,000: the fill is laid out once and paint draws what is
// visible.
TEST_F(LicenceWindowTest, ALargeTableIsLaidOutOnceAndPaintedWhereVisible) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}});
  CLicenceView* view = Open(server);
  FlexGridView* grid = view->Grid();
  auto fill = [&](std::uint32_t products) {
    LicenceTable table;
    for (std::uint32_t i = 0; i < products; ++i)
      table.push_back({static_cast<std::uint8_t>(i % 2), "Product " + std::to_string(i), i % 50, 10, 20, "pc1;"});
    const int layouts = grid->LayoutPasses();
    const long long cells = grid->CellsPainted();
    ShowLicenceRows(grid->Model(), LicenceRows(std::move(table)));
    EXPECT_TRUE(ProcessUntil([&] { return grid->CellsPainted() > cells; }));
    return std::pair{grid->LayoutPasses() - layouts, grid->CellsPainted() - cells};
  };
  fill(1000);  // the vertical scroll bar comes, and the columns fit the narrower grid
  const auto small = fill(1000);
  const auto large = fill(5000);
  EXPECT_EQ(grid->Model().Rows(), 5001);
  EXPECT_LE(small.first, 1);
  EXPECT_LE(large.first, 1);
  EXPECT_EQ(large.second, small.second);
  const int visible = grid->viewport()->height() / grid->RowHeightPx(1) + 2;
  EXPECT_LE(large.second, static_cast<long long>(kLicenceColumns) * visible);
}

TEST_F(LicenceWindowTest, ViewsFilterAndAnEmptyViewShowsTheHeaderAlone) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}});
  CLicenceView* view = Open(server);
  view->OnCommand(ID_VIEW_VIOLATED);
  ASSERT_TRUE(ProcessUntil([&] { return view->Rows().size() == 1 && !view->Client().IsBusy(); }));
  EXPECT_EQ(view->Rows()[0].name, "bash");
  EXPECT_EQ(view->Grid()->Model().Rows(), 2);
  // F5 keeps the view.
  frame->PostCommand(ID_VIEW_REFRESH);
  ASSERT_TRUE(ProcessUntil([&] { return view->Client().IsBusy(); }));
  ASSERT_TRUE(ProcessUntil([&] { return !view->Client().IsBusy(); }));
  EXPECT_EQ(view->Filter(), LicenceFilter::Violated);
  EXPECT_EQ(view->Rows().size(), 1u);

  ScriptedServer none({{0x1022, Hex("22 10 00 00 00 00 00 00")}});
  const Endpoint at = none.endpoint();
  console->GetDocument().SetServerEndpoint([at] { return at; });
  view->OnCommand(ID_VIEW_ALL);
  ASSERT_TRUE(ProcessUntil([&] { return view->Rows().empty() && !view->Client().IsBusy(); }));
  EXPECT_EQ(view->Grid()->Model().Rows(), 1);
  EXPECT_EQ(view->Grid()->Model().TextMatrix(0, 1), "Software");
}

TEST_F(LicenceWindowTest, ClicksSwitchAlertsModifyAndListThePcs) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}, {0x1023, Hex("23 10 00 00")}});
  CLicenceView* view = Open(server);
  const Bytes credentials = Hex(R"(0D 00 "Administrator" 0D 00 "JX6ikbuqXmBnk")");

  // A click on gimp's Alert switches it on, with its own licences and limit.
  Click(view, 2, kColAlert);
  ASSERT_TRUE(ProcessUntil([&] { return Asked(server, 0x1023) == 1; }));
  EXPECT_EQ(server.requests().back(),
            Cat({Hex("23 10"), credentials, Hex(R"(01 00 00 00 01 04 00 "gimp" FF FF FF FF 05 00 00 00)")}));
  ASSERT_TRUE(ProcessUntil([&] { return view->Rows()[1].alertFlag == 1; }));
  EXPECT_EQ(view->Grid()->Model().Cell(2, kColAlert).picture, static_cast<int>(Artwork::AlertOn));

  // A double click on bash's licences: the dialog, filled from the row.
  std::optional<LicenceFields> shown;
  view->m_askModify = [&](const LicenceItem& item) -> std::optional<LicenceFields> {
    shown = FieldsOf(item);
    return LicenceFields{false, false, 4, 9};
  };
  DoubleClick(view, 1, kColLicences);
  ASSERT_TRUE(ProcessUntil([&] { return Asked(server, 0x1023) == 2; }));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->alert);
  EXPECT_EQ(shown->licences, 1u);
  EXPECT_EQ(server.requests().back(),
            Cat({Hex("23 10"), credentials, Hex(R"(01 00 00 00 00 04 00 "bash" 04 00 00 00 09 00 00 00)")}));
  ASSERT_TRUE(ProcessUntil([&] { return view->Grid()->Model().TextMatrix(1, 3) == "  4"; }));
  EXPECT_FALSE(view->Grid()->Model().Cell(1, 0).fontBold);  // 2 installations, 4 licences, limit 9

  // A double click on the name lists the PCs; on the Alert it does nothing more.
  std::string listed;
  view->m_showInstalledOn = [&](const LicenceItem& item) { listed = item.installedOn; };
  DoubleClick(view, 1, kColSoftware);
  ASSERT_TRUE(ProcessUntil([&] { return !listed.empty(); }));
  EXPECT_EQ(listed, "pc1;PC2;");

  // The right button: the options over the row; what is chosen runs.
  int menus = 0;
  view->m_trackMenu = [&](QPoint) {
    ++menus;
    return ID_VIEW_ALERTABLE;
  };
  Click(view, 0, kColSoftware, Qt::RightButton);  // the header: no menu
  Click(view, 2, kColSoftware, Qt::RightButton);
  ASSERT_TRUE(ProcessUntil([&] { return menus == 1 && view->Filter() == LicenceFilter::Alertable; }));
  EXPECT_EQ(view->Grid()->Model().Row(), 2);
  ASSERT_TRUE(ProcessUntil([&] { return !view->Client().IsBusy(); }));
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
}

// A change runs beside the window. While the server holds its answer the
// window's event loop goes on (a 10 ms timer keeps ticking), no second
// change starts and a refresh waits; once the answer comes the row shows it
// and the refresh follows. Quit while a change waits cuts its connection at
// once (the change would otherwise wait up to 15 s for its answer), and
// nothing shows afterwards.
TEST_F(LicenceWindowTest, WhileTheServerHoldsAChangeTheWindowGoesOn) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}});
  CLicenceView* view = Open(server);

  // The server the changes go to, one connection after the other: the first
  // change's answer and the fetch's are each held until released, and the
  // last change is held until the console cuts it.
  Socket listener = testing::ListenOn("127.0.0.1");
  std::promise<void> changeAnswer, fetchAnswer;
  std::mutex lock;
  std::vector<Bytes> asked;
  std::atomic<bool> cut{false};
  std::chrono::steady_clock::time_point cutAt;
  std::jthread fake([&, change = changeAnswer.get_future(), fetch = fetchAnswer.get_future()] {
    for (int n = 0; n < 3; ++n) {
      pollfd fds{listener.fd(), POLLIN, 0};
      if (::poll(&fds, 1, 10'000) != 1) return;
      Socket conn(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      Bytes request(n == 1 ? 32 : 51);  // the fetch; a change of a four-letter name
      ReceiveData(conn, request.data(), request.size(), 5000);
      {
        std::lock_guard<std::mutex> guard(lock);
        asked.push_back(request);
      }
      if (n == 0) {
        change.wait();
        const Bytes accepted = Hex("23 10 00 00");
        SendAll(conn, accepted.data(), accepted.size());
      } else if (n == 1) {
        fetch.wait();
        const Bytes table = Hex(R"(22 10 00 00 01 00 00 00
            00 04 00 "bash" 02 00 00 00 04 00 00 00 09 00 00 00 08 00 00 00 "pc1;PC2;")");
        SendAll(conn, table.data(), table.size());
      } else {
        std::uint8_t more;
        ReceiveData(conn, &more, 1, 60'000);
        cutAt = std::chrono::steady_clock::now();
        cut = true;
      }
    }
  });
  // Opens what is still held when the test ends early.
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) p.set_value();
    }
    ~Release() { (*this)(); }
  } releaseChange{changeAnswer}, releaseFetch{fetchAnswer};
  auto askedCount = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return asked.size();
  };
  const Endpoint at{testing::Addr("127.0.0.1"), LocalPort(listener)};
  console->GetDocument().SetServerEndpoint([at] { return at; });
  const GridModel& grid = view->Grid()->Model();

  int dialogs = 0;
  view->m_askModify = [&](const LicenceItem&) -> std::optional<LicenceFields> {
    ++dialogs;
    return LicenceFields{false, false, 4, 9};
  };
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(10);
  DoubleClick(view, 1, kColLicences);
  ASSERT_TRUE(ProcessUntil([&] { return askedCount() == 1; }));
  const int before = ticks;
  ASSERT_TRUE(ProcessUntil([&] { return ticks >= before + 3; }));
  EXPECT_TRUE(view->Client().IsChanging());
  EXPECT_EQ(grid.TextMatrix(1, kColLicences), "  1");
  // Meanwhile a second change is not started, and the refresh waits.
  DoubleClick(view, 2, kColAlertLimit);
  Click(view, 2, kColAlert);
  frame->PostCommand(ID_VIEW_REFRESH);
  ASSERT_TRUE(testing::ProcessPosted(view));
  ASSERT_TRUE(testing::ProcessPosted(view));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(view->Client().IsChanging());
  EXPECT_FALSE(view->Client().IsBusy());

  // The answer: the row shows the change, then the refresh runs.
  releaseChange();
  ASSERT_TRUE(ProcessUntil([&] { return grid.TextMatrix(1, kColLicences) == "  4" && view->Client().IsBusy(); }));
  EXPECT_EQ(grid.TextMatrix(1, kColAlertLimit), "  9");
  EXPECT_FALSE(view->Client().IsChanging());
  releaseFetch();
  ASSERT_TRUE(ProcessUntil([&] { return !view->Client().IsBusy(); }));
  EXPECT_EQ(view->Rows().size(), 1u);
  EXPECT_EQ(grid.TextMatrix(1, kColLicences), "  4");
  {
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], Hex(R"(23 10 0D 00 "Administrator" 0D 00 "JX6ikbuqXmBnk"
                               01 00 00 00 00 04 00 "bash" 04 00 00 00 09 00 00 00)"));
    EXPECT_EQ(LoadU16(asked[1].data()), 0x1022);
  }
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();

  // Quit while the next change waits.
  Click(view, 1, kColAlert);
  ASSERT_TRUE(ProcessUntil([&] { return askedCount() == 3; }));
  ASSERT_TRUE(view->Client().IsChanging());
  const auto quit = std::chrono::steady_clock::now();
  console.reset();
  ASSERT_TRUE(testing::WaitFor([&] { return cut.load(); }));
  EXPECT_LT(cutAt - quit, std::chrono::seconds(15));
  QCoreApplication::processEvents();
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
}

// The login a refresh needs asks the server beside the window; a licence
// window that goes before the answer comes runs nothing of it.
TEST_F(LicenceWindowTest, AWindowGoneDuringItsLoginRunsNothingOfIt) {
  std::atomic<bool> holdLogin{false}, answerLogin{false};
  std::atomic<int> logins{0};
  ScriptedServer server([&](const Bytes& request) -> std::optional<Bytes> {
    const std::uint16_t code = request.size() >= 2 ? LoadU16(request.data()) : 0;
    if (code == 0x1022) return kTable;
    if (code != 0x1024) return std::nullopt;
    ++logins;
    while (holdLogin && !answerLogin) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Hex("24 10 00 00");
  });
  struct Answer {
    std::atomic<bool>& a;
    ~Answer() { a = true; }
  } answerAtTheEnd{answerLogin};
  CLicenceView* view = Open(server);
  const int fetches = Asked(server, 0x1022);
  holdLogin = true;
  console->GetDocument().ForgetLogin();
  view->OnViewRefresh();
  ASSERT_TRUE(ProcessUntil([&] { return logins == 2; }));
  delete frame->LicenceWindow();
  answerLogin = true;
  ASSERT_TRUE(ProcessUntil([&] { return console->GetDocument().Session().IsLoggedIn(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(Asked(server, 0x1022), fetches);
  EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
}

TEST_F(LicenceWindowTest, TheExportWritesWhatTheGridShows) {
  ScriptedServer server({{0x1024, Hex("24 10 00 00")}, {0x1022, kTable}});
  CLicenceView* view = Open(server);
  view->OnCommand(ID_VIEW_VIOLATED);
  ASSERT_TRUE(ProcessUntil([&] { return view->Rows().size() == 1 && !view->Client().IsBusy(); }));
  std::string path = StartPath("LicenceData.xlsx");
  view->m_askFile = [&] { return std::optional<std::string>(path); };
  ASSERT_TRUE(frame->IsCommandEnabled(ID_EXPORT));
  frame->PostCommand(ID_EXPORT);
  ASSERT_TRUE(ProcessUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told, QStringList{"Export completed."});
  EXPECT_TRUE(std::filesystem::exists(path));

  told.clear();
  path = dir_ + "/missing/LicenceData.xlsx";
  view->OnViewExport();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].startsWith("The workbook \"" + QString::fromStdString(path) + "\" could not be written: "))
      << told[0].toStdString();
  // Cancelling the file's dialog does nothing at all.
  told.clear();
  view->m_askFile = [] { return std::nullopt; };
  view->OnViewExport();
  EXPECT_TRUE(told.isEmpty());
}

TEST(LicenceDialogs, ModifyFieldsSwitchAndNeedNumbers) {
  testing::App();
  CModifyLicenceDlg dialog("caf\xe9", {false, true, 0, 7});
  QStringList told;
  dialog.m_inform = [&](const QString& t) { told << t; };
  EXPECT_FALSE(dialog.LicencesEdit()->isEnabled());
  EXPECT_FALSE(dialog.AlertLimitEdit()->isEnabled());
  dialog.UnlimitedBox()->setChecked(false);
  EXPECT_TRUE(dialog.LicencesEdit()->isEnabled());
  dialog.LicencesEdit()->clear();
  dialog.accept();
  EXPECT_EQ(told, QStringList{"Please enter an integer."});
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  QTest::keyClicks(dialog.LicencesEdit(), "12a34567890");
  EXPECT_EQ(dialog.LicencesEdit()->text(), "1234567");  // digits only, seven at most
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const LicenceFields f = dialog.Fields();
  EXPECT_FALSE(f.unlimited);
  EXPECT_EQ(f.licences, 1234567u);
  EXPECT_FALSE(f.alert);
  EXPECT_EQ(f.alertLimit, 7u);  // switched off, still read
}

// It opens on the licence count, its number selected to be typed over,
// and the keyboard goes through the fields row by row; with Unlimited
// ticked (the count switched off) it opens on that box.
TEST(LicenceDialogs, ModifyOpensOnTheLicenceCountAndGoesRowByRow) {
  testing::App();
  CModifyLicenceDlg dialog("Office", {true, false, 5, 7});
  auto button = [&dialog](const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
      if (b->text() == text) return static_cast<QWidget*>(b);
    return static_cast<QWidget*>(nullptr);
  };
  EXPECT_EQ(testing::TabStops(dialog),
            (std::vector<QWidget*>{dialog.LicencesEdit(), dialog.UnlimitedBox(), dialog.AlertLimitEdit(),
                                   dialog.AlertBox(), button("OK"), button("Cancel")}));
  QTest::keyClicks(QApplication::focusWidget(), "12");
  EXPECT_EQ(dialog.LicencesEdit()->text(), "12");
  EXPECT_TRUE(dialog.AlertBox()->isChecked());

  CModifyLicenceDlg unlimited("Office", {false, true, 0, 7});
  EXPECT_EQ(testing::TabStops(unlimited).front(), unlimited.UnlimitedBox());
}

TEST(LicenceDialogs, InstalledOnListsEachPcOnceWithItsFirstLetterUp) {
  testing::App();
  CInstalledOnDlg dialog("zeta;ALPHA; beta ;;");
  ASSERT_EQ(dialog.Machines()->count(), 3);
  EXPECT_EQ(dialog.Machines()->item(0)->text(), "Alpha");
  EXPECT_EQ(dialog.Machines()->item(1)->text(), "Beta");
  EXPECT_EQ(dialog.Machines()->item(2)->text(), "Zeta");
  EXPECT_EQ(CInstalledOnDlg("").Machines()->count(), 0);
}

}  // namespace
}  // namespace ostrel
