// The query sheet and the result dialog on the offscreen screen: a page
// that keeps the user until its value is right, "Default", OK with the
// fields as typed against a loopback server, and saving from the result.
#include "console/inventory/gui/querysheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "console/core/recordfile.h"
#include "console/inventory/gui/queryresultdlg.h"
#include "golden.h"
#include "loopback.h"
#include "qtapp.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

struct Reporter : QueryReporter {
  void ShowRefusal(const std::string&) override {}
  void WriteErrorLog(const std::string&, int) override {}
};

class QuerySheetTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
  }
  Reporter reporter;
  Socket server = testing::ListenOn("127.0.0.1");
  CQueryManager manager{[] { return testing::Addr("127.0.0.1"); }, reporter, {.port = LocalPort(server)}};
  QStringList told;
};

TEST_F(QuerySheetTest, APageWithAWrongValueKeepsTheUserAndDefaultResetsEveryPage) {
  CQuerySheet sheet(manager);
  // The page in front while the message is up: the wrong value's, never the next.
  QList<int> shownWhileTold;
  sheet.m_inform = [&](const QString& t) {
    told << t;
    shownWhileTold << sheet.Pages()->currentIndex();
    EXPECT_TRUE(sheet.Pages()->widget(0)->isVisible());
  };
  sheet.show();
  sheet.SetFieldText(4, "2x");
  sheet.SetFieldText(2, "  800 ");
  sheet.Pages()->setCurrentIndex(2);
  EXPECT_EQ(told, QStringList{"Number of processors is wrong."});
  EXPECT_EQ(shownWhileTold, QList<int>{0});
  EXPECT_EQ(sheet.Pages()->currentIndex(), 0);
  EXPECT_EQ(*sheet.FieldText(2), "800");
  EXPECT_EQ(sheet.focusWidget(), sheet.Field(4));

  sheet.SetFieldText(4, "2");
  sheet.Pages()->setCurrentIndex(2);
  EXPECT_EQ(sheet.Pages()->currentIndex(), 2);
  sheet.SetFieldText(19, "5");
  sheet.OnDefault();
  EXPECT_EQ(*sheet.FieldText(2), "*");
  EXPECT_EQ(*sheet.FieldText(19), "0");
  EXPECT_FALSE(sheet.Field(26)->isEnabled());
  EXPECT_FALSE(sheet.Field(31)->isEnabled());
}

TEST_F(QuerySheetTest, OkRunsTheQueryWithTheFieldsAsTypedAndShowsTheResult) {
  Bytes request;
  std::thread fake([&] {
    Socket conn(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    std::uint8_t head[6];
    ReceiveData(conn, head, 6, 5000);
    request.resize(head[2] | head[3] << 8);
    ReceiveData(conn, request.data(), request.size(), 5000);
    Bytes reply = Hex("09 10 08 00 70 63 32 3b 70 63 31 3b");  // "pc2;pc1;"
    SendAll(conn, reply.data(), reply.size());
  });
  CQuerySheet sheet(manager);
  std::string shownResult;
  sheet.m_showResult = [&](const QueryCriteria&, const std::string& result) { shownResult = result; };
  sheet.SetFieldText(4, "2x");  // not checked: the page was never left
  sheet.OnRunQuery();
  fake.join();
  ASSERT_TRUE(testing::ProcessUntil([&] { return !shownResult.empty(); }));
  EXPECT_EQ(shownResult, "pc2;pc1;");
  EXPECT_NE(AsString(request).find("2x"), std::string::npos);
}

// The query runs beside the window: while the server holds its answer, the
// sheet's event loop goes on (a 10 ms timer keeps ticking) with OK disabled;
// the result opens once the answer comes. Closing a sheet whose query runs
// cuts it, and no result opens.
TEST_F(QuerySheetTest, WhileTheServerHoldsItsAnswerTheWindowGoesOn) {
  std::promise<void> release;
  std::atomic<bool> secondAsked{false};
  std::jthread fake([&, held = release.get_future()] {
    for (int query = 0; query < 2; ++query) {
      Socket conn(::accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      std::uint8_t head[6];
      ReceiveData(conn, head, 6, 5000);
      Bytes request(head[2] | head[3] << 8);
      ReceiveData(conn, request.data(), request.size(), 5000);
      if (query == 1) {  // held until the closing sheet cuts the connection
        secondAsked = true;
        std::uint8_t more;
        ReceiveData(conn, &more, 1, 60'000);
        return;
      }
      held.wait();
      Bytes reply = Hex("09 10 04 00 70 63 31 3b");  // "pc1;"
      SendAll(conn, reply.data(), reply.size());
    }
  });
  struct Releaser {
    std::promise<void>& p;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) p.set_value();
    }
    ~Releaser() { (*this)(); }
  } releaser{release};

  std::string shownResult;
  QStringList informed;
  {
    CQuerySheet sheet(manager);
    sheet.m_showResult = [&](const QueryCriteria&, const std::string& result) { shownResult = result; };
    sheet.m_inform = [&](const QString& text) { informed << text; };
    QPushButton* ok = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    sheet.show();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    sheet.OnRunQuery();
    ASSERT_TRUE(testing::ProcessUntil([&] { return ticks >= 3; }));
    EXPECT_TRUE(sheet.QueryRunning());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(shownResult.empty());
    releaser();
    ASSERT_TRUE(testing::ProcessUntil([&] { return !shownResult.empty(); }));
    EXPECT_EQ(shownResult, "pc1;");
    EXPECT_TRUE(ok->isEnabled());
  }
  shownResult.clear();
  {
    CQuerySheet sheet(manager);
    sheet.m_showResult = [&](const QueryCriteria&, const std::string& result) { shownResult = result; };
    sheet.m_inform = [&](const QString& text) { informed << text; };
    sheet.OnRunQuery();
    ASSERT_TRUE(testing::ProcessUntil([&] { return secondAsked.load(); }));
    EXPECT_TRUE(sheet.QueryRunning());
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(shownResult.empty());
  EXPECT_TRUE(informed.isEmpty());
}

TEST_F(QuerySheetTest, TheResultListsTheMachinesAndSavesByName) {
  CQueryResultDlg dialog(manager, manager.GetCriteria(), ";pc2;PC1");
  dialog.m_inform = [this](const QString& t) { told << t; };
  ASSERT_EQ(dialog.Machines()->count(), 2);
  EXPECT_EQ(dialog.Machines()->item(0)->text(), "Pc1");
  EXPECT_EQ(dialog.Machines()->item(1)->text(), "Pc2");
  EXPECT_EQ(dialog.Count()->text(), "2");
  EXPECT_EQ(dialog.CriteriaBox()->toPlainText(), "");
  // Export: the machines found, as the list shows them.
  std::vector<std::string> exported;
  dialog.m_export = [&](const std::vector<std::string>& names, QWidget*) { exported = names; };
  dialog.OnExport();
  EXPECT_EQ(exported, (std::vector<std::string>{"Pc2", "Pc1"}));

  dialog.NameEdit()->setText("   ");
  EXPECT_FALSE(dialog.OnSave());
  EXPECT_EQ(told, QStringList{"Invalid query name."});
  dialog.accept();  // OK without a name saves nothing
  EXPECT_EQ(KeyedRecordFile(kQueryDataFile).ReadKeyedRecords()->size(), 0u);

  CQueryResultDlg again(manager, manager.GetCriteria(), "pc1");
  CQueryResultDlg none(manager, manager.GetCriteria(), ";");
  none.m_export = [&](const std::vector<std::string>&, QWidget*) { exported.clear(); };
  none.OnExport();  // nothing found, nothing to export
  EXPECT_EQ(exported.size(), 2u);
  again.NameEdit()->setText(" Office ");
  again.accept();
  auto records = KeyedRecordFile(kQueryDataFile).ReadKeyedRecords();
  ASSERT_TRUE(records && !records->empty());
  EXPECT_EQ(AsString(records->front().data).substr(0, 8), std::string("\x06\x00Office", 8));
}

}  // namespace
}  // namespace ostrel
