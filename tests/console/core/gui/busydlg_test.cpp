// The busy window on the offscreen screen.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "console/core/gui/busydlg.h"
#include "qtapp.h"

namespace ostrel {
namespace {

TEST(BusyWindow, NestedShowsShareOneWindowThatKeysCannotClose) {
  testing::App();
  CBusyDlg& busy = CBusyDlg::Instance();
  busy.Show();
  // The second Show nests inside the first rather than opening a second window, so two Hides are
  // needed before the window goes.
  busy.Show();
  QPointer<QDialog> window = busy.Window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* bar = window->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  // The bar only advances while events are processed, so ProcessUntil pumps them until it reaches
  // 2.
  ASSERT_TRUE(testing::ProcessUntil([bar] { return bar->value() >= 2; }));  // it runs while shown
  auto* text = window->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Please wait while Ostrel is processing...");

  // Escape and Return would normally close a QDialog, but here the window stays shown.
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(window->isVisible());
  busy.Hide();
  // The QPointer becomes null once the dialog is deleted, so it shows whether the window still
  // exists.
  EXPECT_TRUE(window);
  busy.Hide();
  EXPECT_FALSE(window);  // the balancing Hide destroys it
  EXPECT_EQ(busy.Count(), 0);
}

}  // namespace
}  // namespace ostrel
