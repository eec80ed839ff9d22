// The System Information dialog on the offscreen screen: the dialog opens
// on the General page whatever was shown last, and its tab grid switches
// pages.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "console/core/controls/gui/flexgridview.h"
#include "console/core/gui/dialogunits.h"
#include "console/network/gui/systeminfodlg.h"
#include "console/network/sysinfopages.h"
#include "qtapp.h"

namespace ostrel {
namespace {

MachineReport Report() {
  MachineReport r;
  r.hardware.processorType = "x86_64";
  r.hardware.productKey = "SECRET";
  r.hardware.drives = {{"/", 20.0f, 5.0f, "Hard Drive"}};
  r.software = {{"bash", false}};
  return r;
}

TEST(SystemInfoDialog, OpensOnTheGeneralPageAndSwitchesPages) {
  testing::App();
  DialogSelectedPage() = {3, 0};  // the Devices page was shown at the last closing
  ViewSelectedPage() = {};        // the view's, as at start
  CSystemInfoDlg dialog(Report(), false);
  const GridModel& data = dialog.Data()->Model();
  const GridModel& tabs = dialog.Tabs()->Model();
  EXPECT_EQ(tabs.Row(), 0);
  EXPECT_EQ(tabs.Cell(3, 0).foreColor, 0x000000u);  // the last page loses its blue
  EXPECT_EQ(tabs.Cell(0, 0).foreColor, 0xFF0000u);
  EXPECT_EQ(tabs.TextMatrix(1, 0), "Drives      ");
  EXPECT_EQ(data.TextMatrix(1, 2), " x86_64");
  EXPECT_EQ(data.TextMatrix(2, 2), "");  // a text the probe left out
  EXPECT_EQ(data.TextMatrix(9, 2), " ******");
  dialog.show();
  QTest::mouseClick(dialog.Tabs()->viewport(), Qt::LeftButton, {}, dialog.Tabs()->CellRect(kDrivesPage, 0).center());
  EXPECT_EQ(data.TextMatrix(2, 1), " Total");
  EXPECT_EQ(data.TextMatrix(2, 2), " 20.00 GB");
  EXPECT_EQ(DialogSelectedPage().row, kDrivesPage);
  EXPECT_EQ(ViewSelectedPage().row, 0);  // the view keeps its own
}

// Its designed size is its least, and it grows with its window: the grids
// take the room, OK stays centred below them. It carries neither a minimise
// nor a maximise box, like every dialog of the console.
TEST(SystemInfoDialog, GrowsWithItsWindow) {
  testing::App();
  CSystemInfoDlg dialog(Report(), false);
  const QSize designed = dialog.minimumSize();
  EXPECT_EQ(designed, DialogSize(370, 205));
  dialog.resize(designed);
  EXPECT_GT(dialog.maximumWidth(), designed.width());
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const QRect data = dialog.Data()->geometry(), tabs = dialog.Tabs()->geometry(), ok = dialog.OkButton()->geometry();
  EXPECT_GE(ok.top(), data.bottom());
  dialog.show();
  dialog.resize(designed + QSize(300, 200));
  EXPECT_EQ(dialog.Data()->geometry(), data.adjusted(0, 0, 300, 200));
  EXPECT_EQ(dialog.Tabs()->geometry(), tabs.adjusted(0, 0, 0, 200));
  EXPECT_EQ(dialog.OkButton()->geometry(), ok.translated(150, 200));
  dialog.resize(designed - QSize(100, 100));  // never below the designed size
  EXPECT_EQ(dialog.size(), designed);
  EXPECT_EQ(dialog.Data()->geometry(), data);
}

// A value wider than the designed page (a version with a long service
// pack) opens the dialog wide enough to show it whole; one wider than the
// screen opens it as wide as the screen allows.
TEST(SystemInfoDialog, OpensWideEnoughForItsWidestValue) {
  testing::App();
  MachineReport report = Report();
  report.hardware.additionalInfo = std::string(24, 'W');
  CSystemInfoDlg wide(report, false);
  EXPECT_GT(wide.width(), wide.minimumWidth());
  wide.show();
  ASSERT_TRUE(testing::ProcessUntil([&] { return wide.Data()->horizontalScrollBar()->maximum() == 0; }))
      << wide.Data()->horizontalScrollBar()->maximum();

  report.hardware.additionalInfo = std::string(2000, 'W');
  CSystemInfoDlg wider(report, false);
  EXPECT_LE(wider.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
  EXPECT_GT(wider.width(), wide.width());
}

}  // namespace
}  // namespace ostrel
