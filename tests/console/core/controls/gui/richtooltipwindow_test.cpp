// The rich tooltip on the offscreen screen: a rest over a tool shows its
// content as plain text with its formats, at the cursor, sized to it; a
// click hides it.
#include "console/core/controls/gui/richtooltipwindow.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <gtest/gtest.h>

#include "qtapp.h"

namespace ostrel {
namespace {

TEST(RichToolTipWindow, ShowsPlainTextWithFormatsAtTheCursorAndHidesOnClick) {
  testing::App();
  QWidget owner;
  owner.resize(400, 300);
  auto* grid = new QWidget(&owner);
  grid->setGeometry(50, 50, 200, 100);
  owner.show();
  owner.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));

  CRichToolTip tip;
  ASSERT_FALSE(tip.Create(nullptr, kTipStandardStyle));
  ASSERT_TRUE(tip.Create(&owner, kTipStandardStyle));
  tip.SetMaxTipWidth(350);
  tip.Logic().m_nInitialDelay = 20;
  ToolTipTool content;
  content.AddBold(true);
  content.AddText("Licences\r\n");
  content.AddBold(false);
  content.AddFaceName("DejaVu Sans Mono");
  content.AddBullet(true);
  content.AddText("<b>right-click</b> a row\n");
  content.AddText("double-click a count");
  tip.Activate(false);
  ASSERT_TRUE(tip.AddTool(grid, content, grid->rect(), 1));
  tip.Activate(true);
  EXPECT_EQ(tip.Logic().Tools()[0].m_rect, Rect::At(50, 50, 200, 100));  // in the owner's coordinates

  QPoint at = grid->mapToGlobal(QPoint(20, 30));
  QCursor::setPos(at);
  QTest::mouseMove(grid, QPoint(20, 30));
  ASSERT_TRUE(testing::ProcessUntil([&] { return tip.isVisible(); }));
  EXPECT_EQ(tip.Logic().ShownTool(), 0);

  const QTextDocument& doc = tip.Document();
  EXPECT_EQ(doc.toPlainText(), "Licences\n<b>right-click</b> a row\ndouble-click a count");  // markup stays text
  QTextBlock first = doc.begin();
  EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(first.textList(), nullptr);
  QTextBlock second = first.next();
  ASSERT_NE(second.textList(), nullptr);
  EXPECT_EQ(second.textList(), second.next().textList());  // one list of two bullets
  EXPECT_EQ(second.begin().fragment().charFormat().fontWeight(), QFont::Normal);
  EXPECT_EQ(second.begin().fragment().charFormat().fontFamilies().toStringList().value(0), "DejaVu Sans Mono");

  // Sized to the content, cut to the maximum width; 3 right of and 32 below the cursor.
  EXPECT_LE(tip.ContentRect().width(), 350 + 2);
  EXPECT_GE(tip.width(), tip.ContentRect().right());
  EXPECT_GE(tip.height(), tip.ContentRect().bottom() + 3);
  EXPECT_EQ(tip.pos(), at + QPoint(3, 32));

  QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(20, 30));
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.Logic().SuppressedTool(), 0);
  // Not again while the cursor stays on it: a rest delay started by this
  // move would have run out before the wait ends.
  QTest::mouseMove(grid, QPoint(22, 31));
  ASSERT_TRUE(testing::ProcessTimersDueWithin(10 * tip.Logic().m_nInitialDelay));
  EXPECT_FALSE(tip.isVisible());
}

}  // namespace
}  // namespace ostrel
