// The history window on the offscreen screen: its shape and size from the
// bitmap, its texts and link, dragging, its commands; and the history
// client behind the tray command, with a fake source.
#include "console/history/gui/yorewirewnd.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "console/core/gui/desktopstacking.h"
#include "console/core/profile.h"
#include "console/history/gui/yorewirehost.h"
#include "memoryprofile.h"
#include "qtapp.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

class YorewireWndTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
  }
  // A 200 x 300 page whose left column and top-left corner are key blue.
  QString SmallBitmap() {
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(QColor(0xEB, 0xDB, 0xDF));
    for (int y = 0; y < 300; ++y) image.setPixel(0, y, qRgb(0, 0, 255));
    for (int x = 0; x < 10; ++x) image.setPixel(x, 0, qRgb(0, 0, 255));
    image.setPixel(5, 5, qRgb(0, 0, 254));  // almost the key: part of the page
    QString path = QString::fromStdString(dir_ + "/NewsPaper.bmp");
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
  }
};

TEST_F(YorewireWndTest, TakesTheBitmapsSizeAndShape) {
  CYorewireWnd wnd(nullptr);
  ASSERT_TRUE(wnd.Create(SmallBitmap(), 0, 0, 200, 200));
  wnd.ShowAt({40, 50});
  EXPECT_EQ(wnd.geometry(), QRect(40, 50, 200, 300));
  QRegion shape = wnd.mask();
  EXPECT_FALSE(shape.contains(QPoint(0, 150)));
  EXPECT_FALSE(shape.contains(QPoint(9, 0)));
  EXPECT_TRUE(shape.contains(QPoint(10, 0)));
  EXPECT_TRUE(shape.contains(QPoint(5, 5)));
  EXPECT_TRUE(shape.contains(QPoint(1, 299)));
  EXPECT_TRUE(wnd.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(wnd.windowFlags() & Qt::FramelessWindowHint);
  // A tool window of the console: above its windows, no taskbar button.
  EXPECT_EQ(StandingOf(wnd), WindowStanding::Tool);

  CYorewireWnd plain(nullptr);
  ASSERT_TRUE(plain.Create(QString::fromStdString(dir_ + "/missing.bmp"), 0, 0, 200, 200));
  plain.ShowAt({0, 0});
  EXPECT_EQ(plain.size(), QSize(200, 200));
  EXPECT_TRUE(plain.mask().isEmpty());
}

// Every line the body shows, it shows whole: a longer text ends at the last
// line that fits, not in the middle of one at the page's edge.
TEST_F(YorewireWndTest, TheBodyShowsNoLineCutAtItsBottomEdge) {
  CYorewireWnd wnd(nullptr);
  wnd.Create(SmallBitmap(), 0, 0, 200, 200);
  wnd.ShowAt({0, 0});
  const int room = wnd.BodyEdit()->height();
  auto cutLines = [&wnd] {
    QTextEdit* body = wnd.BodyEdit();
    const int shown = body->viewport()->height();
    int cut = 0;
    for (QTextBlock b = body->document()->begin(); b.isValid(); b = b.next()) {
      const qreal top = body->document()->documentLayout()->blockBoundingRect(b).top();
      for (int i = 0; i < b.layout()->lineCount(); ++i) {
        const QTextLine line = b.layout()->lineAt(i);
        if (top + line.y() < shown && top + line.y() + line.height() > shown) ++cut;
      }
    }
    return cut;
  };
  for (int lines : {2, 9, 10, 11, 12, 40}) {
    QStringList text;
    for (int i = 0; i < lines; ++i) text << QString("Line %1 of the day's story").arg(i);
    wnd.SetBody(text.join('\n'));
    wnd.SetLink("www.example.org");
    QCoreApplication::processEvents();  // the edit's new height reaches its viewport
    EXPECT_EQ(cutLines(), 0) << lines;
    EXPECT_LE(wnd.BodyEdit()->height(), room) << lines;
    EXPECT_GT(wnd.BodyEdit()->height(), room * 3 / 4) << lines;
  }
  wnd.SetBody("Short");
  EXPECT_EQ(wnd.BodyEdit()->height(), room);
}

TEST_F(YorewireWndTest, TextsArePlainAndTheLinkIsALinkUntilTheBodyIsReplaced) {
  CYorewireWnd wnd(nullptr);
  wnd.Create(SmallBitmap(), 0, 0, 200, 200);
  wnd.SetHeader("<b>Header</b>");
  wnd.SetBody("05 March, 1953\nBody & more");
  wnd.SetLink("https://example.org/A");
  EXPECT_EQ(wnd.HeaderEdit()->toPlainText(), "<b>Header</b>");
  EXPECT_EQ(wnd.BodyEdit()->toPlainText(), "05 March, 1953\nBody & more\n\nhttps://example.org/A");
  QTextBlock last = wnd.BodyEdit()->document()->lastBlock();
  QTextCharFormat link = last.begin().fragment().charFormat();
  EXPECT_TRUE(link.isAnchor());
  EXPECT_EQ(link.anchorHref(), "https://example.org/A");
  EXPECT_TRUE(link.fontUnderline());
  EXPECT_EQ(link.foreground().color(), QColor(0, 0, 255));

  wnd.SetBody("Another");
  QTextCharFormat plain = wnd.BodyEdit()->document()->firstBlock().begin().fragment().charFormat();
  EXPECT_FALSE(plain.isAnchor());
  EXPECT_FALSE(plain.fontUnderline());
  EXPECT_TRUE(wnd.HeaderEdit()->isReadOnly());
  EXPECT_TRUE(wnd.BodyEdit()->isReadOnly());
}

TEST_F(YorewireWndTest, DraggingMovesTheWindowFromAnyStartingPoint) {
  CYorewireWnd wnd(nullptr);
  wnd.Create(SmallBitmap(), 0, 0, 200, 200);
  wnd.ShowAt({0, 0});
  // Grabbed at the masthead, at the very top-left of the screen.
  QTest::mousePress(&wnd, Qt::LeftButton, {}, QPoint(20, 0));
  EXPECT_TRUE(wnd.Dragging());
  // The cursor goes to (50, 30) of the screen and is let go there.
  QTest::mouseMove(&wnd, QPoint(50, 30));
  QTest::mouseRelease(&wnd, Qt::LeftButton, {}, wnd.mapFromGlobal(QPoint(50, 30)));
  QCoreApplication::processEvents();
  EXPECT_FALSE(wnd.Dragging());
  EXPECT_EQ(wnd.pos(), QPoint(30, 30));
}

TEST_F(YorewireWndTest, MenuCommandsArePostedToTheTarget) {
  CYorewireWnd wnd(nullptr);
  wnd.Create(SmallBitmap(), 0, 0, 200, 200);
  std::vector<unsigned> got;
  wnd.SetNotifyTarget([&](unsigned id) { got.push_back(id); });
  wnd.Command(ID_YOREWIRE_NEXT);
  EXPECT_TRUE(got.empty());  // posted, not called
  QCoreApplication::processEvents();
  EXPECT_EQ(got, std::vector<unsigned>{ID_YOREWIRE_NEXT});
}

// ---- the client behind the frame ------------------------------------------------------

class FakeSource : public YorewireSource {
 public:
  bool Registered() override { return true; }
  void StartFetch(bool user) override { starts.push_back(user); }
  std::vector<bool> starts;
};

TEST_F(YorewireWndTest, TheTrayCommandShowsTheItemAndCloseKeepsWhereItWas) {
  ::setenv(kNewsPaperEnv, SmallBitmap().toUtf8().constData(), 1);
  testing::MemoryProfileStore store;
  testing::ProfileStoreScope scope(&store);
  QWidget frame;
  auto source = std::make_unique<FakeSource>();
  FakeSource* fetches = source.get();
  YorewireHost host(&frame, std::move(source));
  QStringList told;
  host.m_inform = [&](const QString& t) { told << t; };
  std::vector<std::string> opened;
  host.m_linkOpener = {[](const std::string&) { return false; },
                       [&](const std::string& url) {
                         opened.push_back(url);
                         return true;
                       }};
  host.m_today = [] { return CivilDate{5, 3, 2025}; };

  host.OnYorewire();
  ASSERT_EQ(fetches->starts, std::vector<bool>{true});
  host.OnYorewireReady(true, {"Body", "1953", "Title \xE9", "URL: www.example.org"});
  CYorewireWnd* wnd = host.GetYorewireWnd();
  ASSERT_NE(wnd, nullptr);
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_EQ(wnd->pos(), QPoint(100, 100));
  EXPECT_EQ(wnd->HeaderEdit()->toPlainText(), QString::fromUtf8("Title \xC3\xA9"));
  EXPECT_EQ(wnd->BodyEdit()->toPlainText(), "05 March, 1953\nBody\n\nwww.example.org");
  EXPECT_EQ(GetProfileString(ProfileKey::LastYorewireDisplayTime), "05 March 2025");

  // A double click on the link opens it as a web address.
  QTextEdit* body = wnd->BodyEdit();
  QTextCursor at(body->document()->lastBlock());
  QPoint onLink = body->cursorRect(at).center() + QPoint(4, 0);
  QTest::mouseDClick(body->viewport(), Qt::LeftButton, {}, onLink);
  EXPECT_EQ(opened, std::vector<std::string>{"http://www.example.org"});

  wnd->move(300, 200);
  wnd->Command(ID_YOREWIRE_CLOSE);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.GetYorewireWnd(), nullptr);
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosX), 300);
  EXPECT_EQ(GetProfileInt(ProfileKey::DisplayYorewirePosY), 200);
  EXPECT_TRUE(told.isEmpty());
  ::unsetenv(kNewsPaperEnv);
}

}  // namespace
}  // namespace ostrel
