// The flat bitmap button on the offscreen screen: one click per release,
// the focus and the hover bitmap, the disabled look.
#include "console/core/controls/gui/flatbitmapbutton.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "console/core/controls/gui/artworkimage.h"
#include "qtapp.h"

namespace ostrel {
namespace {

TEST(FlatBitmapButtonWindow, ClicksOnceAndShowsItsBitmaps) {
  testing::App();
  QWidget dialog;
  dialog.resize(200, 100);
  auto* other = new QPushButton("Other", &dialog);
  auto* button = new CFlatBitmapButton("OK", &dialog);
  // OK's picture normally, Cancel's while hovered or focused, none disabled.
  ASSERT_TRUE(button->SetBitmaps(Artwork::ButtonOk, Artwork::ButtonCancel));
  button->SetAlign(1);
  button->setGeometry(10, 40, 90, 30);
  other->setGeometry(110, 40, 80, 30);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  other->setFocus();

  // The bitmap's place in layout 1: 5 in, centred vertically. A point on
  // the tick of OK's picture, and the middle of Cancel's cross.
  auto pixelAt = [button](QPoint p) { return button->grab().toImage().pixelColor(QPoint(5, (30 - 16) / 2) + p).rgb(); };
  const QPoint tick(6, 12), cross(8, 8);
  QImage ok = LoadArtwork(Artwork::ButtonOk), cancel = LoadArtwork(Artwork::ButtonCancel);
  ASSERT_EQ(ok.pixelColor(tick).alpha(), 255);
  ASSERT_EQ(cancel.pixelColor(cross).alpha(), 255);
  EXPECT_EQ(pixelAt(tick), ok.pixelColor(tick).rgb());
  EXPECT_EQ(button->State().Edge(), ButtonEdge::Flat);

  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(45, 15));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_TRUE(button->hasFocus());
  EXPECT_EQ(button->State().Edge(), ButtonEdge::Raised);
  EXPECT_EQ(pixelAt(cross), cancel.pixelColor(cross).rgb());  // the hover bitmap with the focus

  // A release away from the button does not click.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(45, 15));
  EXPECT_EQ(button->State().Edge(), ButtonEdge::Sunken);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_EQ(clicked.count(), 1);

  other->setFocus();
  EXPECT_EQ(button->State().Edge(), ButtonEdge::Flat);
  button->setEnabled(false);
  EXPECT_NE(pixelAt(tick), ok.pixelColor(tick).rgb());  // no disabled bitmap: none drawn
}

}  // namespace
}  // namespace ostrel
