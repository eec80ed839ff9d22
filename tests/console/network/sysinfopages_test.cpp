// The report's pages written into grid models: every page's rows, the
// filters of the drives, printers and devices pages, numbers under a
// comma-decimal locale, the product key, the differences between the view
// and the dialog, the navigation grid's highlight, and the counters.
#include <clocale>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "console/network/sysinfopages.h"
#include "germanlocale.h"
#include "golden.h"
#include "protocol/codes.h"
#include "scriptedserver.h"

namespace ostrel {
namespace {

// A full general-page record shared by most tests here; its memory of 2047.96 is expected rounded
// to one decimal as 2048.0, and the one-byte owner name is expected back in row 11 in its two-byte
// UTF-8 form.
MachineInfoRecord Record() {
  MachineInfoRecord r;
  r.processorType = "x86_64";
  r.processorSpeed = "2400 MHz";
  r.processorVendor = "GenuineIntel";
  r.processorCount = 4;
  r.memory = 2047.96f;
  r.osName = "Debian GNU/Linux 12";
  r.majorVersion = 6;
  r.minorVersion = 1;
  r.buildNumber = 0;
  r.additionalInfo = "bookworm";
  r.productKey = "ABCD-1234";
  r.registeredOwner = "Ren\xE9";  // Windows-1252 on the wire
  r.ipAddress = "10.0.0.5";
  r.systemName = "pc1";
  r.userName = "ann";
  r.upTime = "1 day";
  return r;
}

// Reads from row 0, so every expected column starts with the padded header text.
std::vector<std::string> Column(const GridModel& g, int col) {
  std::vector<std::string> out;
  for (int r = 0; r < g.Rows(); ++r) out.push_back(g.TextMatrix(r, col));
  return out;
}

// Sixteen rows are the header plus fifteen fields, and rows 8 and 10 hold a lone space for fields
// the record leaves empty.
TEST(GeneralPage, RowsValuesAndMergedClasses) {
  GridModel g;
  WriteGeneralPage(g, Record(), kViewPages, true);
  EXPECT_EQ(g.Rows(), 16);
  EXPECT_EQ(g.Cols(), 3);
  // The view sets a minimum row height of 270, while the dialog sets none, as checked further
  // down.
  EXPECT_EQ(g.RowHeightMin(), 270);
  // The header is one format string of three sections joined by '|', each section padded with
  // spaces: Class plus 14, Field plus 43 and Value plus 74.
  EXPECT_EQ(g.FormatString(), std::string("Class") + std::string(14, ' ') + "|Field" + std::string(43, ' ') + "|Value" +
                                  std::string(74, ' '));
  // Each value starts with a space, and the version row joins major.minor with a comma before the
  // build, then the additional info: 6, 1, 0 and bookworm give " 6.1,0 bookworm".
  EXPECT_EQ(Column(g, 2), (std::vector<std::string>{
                              "Value" + std::string(74, ' '), " x86_64", " 2400 MHz", " GenuineIntel", " 4",
                              " 2048.0 MB", " Debian GNU/Linux 12", " 6.1,0 bookworm", " ", " ABCD-1234", " ",
                              " Ren\xC3\xA9", " pc1", " ann", " 10.0.0.5", " 1 day"}));
  EXPECT_EQ(g.TextMatrix(12, 0), "Computer");
  EXPECT_EQ(g.TextMatrix(15, 1), "System Up Time");
  // Column 0 merges classes into runs 1–4, 6–11 and 12–15, which leaves row 5, the memory, out of
  // any run.
  EXPECT_EQ(g.MergeRuns(0), (std::vector<MergeRun>{{1, 4}, {6, 11}, {12, 15}}));
  EXPECT_EQ(g.AllowUserResizing(), UserResizing::Columns);
}

// Without the administrator flag each character of the key becomes an asterisk: the nine of
// ABCD-1234 give nine. An empty key gives only the leading space.
TEST(GeneralPage, TheProductKeyIsMaskedWithoutAnAdministrator) {
  GridModel g;
  WriteGeneralPage(g, Record(), kViewPages, false);
  EXPECT_EQ(g.TextMatrix(9, 2), " *********");
  MachineInfoRecord none = Record();
  none.productKey.clear();
  WriteGeneralPage(g, none, kViewPages, false);
  EXPECT_EQ(g.TextMatrix(9, 2), " ");
}

// Decimal commas, from a German locale (scripts/setup installs Debian's
// locales, from which one is always made).
bool CommaDecimals(const testing::GermanLocale& german) {
  // Setting the locale can succeed without giving commas, so snprintf is probed as well, and the
  // test fails early instead of passing for the wrong reason.
  if (!german.set()) return false;
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  return std::string(probe) == "1,5";
}

// Both pages are written while LC_NUMERIC is German and checked after the scope restores it, so a
// comma in the expected text would show the page had followed the locale.
TEST(GeneralPage, NumbersIgnoreTheDesktopsLocale) {
  GridModel general, drives;
  {
    testing::GermanLocale german(LC_NUMERIC);
    ASSERT_TRUE(CommaDecimals(german)) << "no comma-decimal locale could be made (localedef needs Debian's locales)";
    MachineInfoRecord r = Record();
    r.drives = {{"/", 100.5f, 20.25f, "Hard Drive"}};
    WriteGeneralPage(general, r, kViewPages, true);
    WriteDrivesPage(drives, r, kViewPages);
  }
  // Drive sizes take two decimals: 100.5 gives 100.50 and 20.25 stays 20.25. The lone hard drive
  // is followed by its Total in row 2.
  EXPECT_EQ(general.TextMatrix(5, 2), " 2048.0 MB");
  EXPECT_EQ(drives.TextMatrix(1, 2), " 100.50 GB");
  EXPECT_EQ(drives.TextMatrix(2, 3), " 20.25 GB");
}

// Floppies come first, then hard drives with their Total, then CD-ROMs, and the network drive is
// dropped. That makes seven rows: the header, A, C, D, Total, E and an empty last row.
TEST(DrivesPage, TheThreeKindsInTurnWithTheHardDrivesTotal) {
  MachineInfoRecord r = Record();
  r.drives = {{"C:\\", 10.0f, 2.5f, "Hard Drive"},    {"A:\\", 0, 0, "Floppy Drive"}, {"N:\\", 50, 40, "Network Drive"},
              {"E:\\", 0.7f, 0, "CD-ROM Drive"},       {"D:\\", 5.25f, 1.0f, "Hard Drive"}};
  GridModel g;
  WriteDrivesPage(g, r, kViewPages);
  EXPECT_EQ(g.Rows(), 7);
  EXPECT_EQ(g.Cols(), 4);
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"Type" + std::string(25, ' '), "Floppy Drives", "Hard Drives",
                                                     "Hard Drives", "Hard Drives", "CD-ROM Drive", ""}));
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"Drive" + std::string(13, ' '), " A:\\", " C:\\", " D:\\",
                                                     " Total", " E:\\", ""}));
  // The Total adds the hard drives alone: 10 + 5.25 = 15.25 in size and 2.5 + 1.0 = 3.50 free.
  EXPECT_EQ(Column(g, 2)[4], " 15.25 GB");
  EXPECT_EQ(Column(g, 3)[4], " 3.50 GB");
  EXPECT_EQ(g.TextMatrix(1, 2), "");  // floppies and CDs show no sizes
  EXPECT_TRUE(g.MergeCol(0));

  // Rewriting the same model replaces its rows. With no hard drive the Total row is still written,
  // holding zeroes.
  r.drives = {{"A:\\", 0, 0, "Floppy Drive"}};
  WriteDrivesPage(g, r, kViewPages);
  EXPECT_EQ(g.Rows(), 3);
  EXPECT_EQ(g.TextMatrix(2, 1), " Total");
  EXPECT_EQ(g.TextMatrix(2, 2), " 0.00 GB");
  EXPECT_EQ(g.TextMatrix(2, 3), " 0.00 GB");
}

// Local printers come before network ones and the fax kind is dropped, so the page has the header,
// two printers and an empty row.
TEST(PrintersPage, LocalThenNetworkOthersLeftOut) {
  MachineInfoRecord r = Record();
  r.printers = {{"net1", "//srv/p", 0, "Network", "Ready"},
                {"loc1", "usb://x", 0, "Local", "Idle"},
                {"fax", "fax:", 0, "Fax", "Idle"}};
  GridModel g;
  WritePrintersPage(g, r, kViewPages);
  EXPECT_EQ(g.Cols(), 4);
  EXPECT_EQ(g.Rows(), 4);
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"Printers" + std::string(22, ' '), "Local Printers",
                                                     "Network Printers", ""}));
  EXPECT_EQ(g.TextMatrix(2, 2), " //srv/p");
  EXPECT_EQ(g.TextMatrix(2, 3), " Ready");
  // With no printers the page keeps only its header and one empty row.
  r.printers.clear();
  WritePrintersPage(g, r, kViewPages);
  EXPECT_EQ(g.Rows(), 2);
  EXPECT_EQ(g.TextMatrix(1, 0), "");
}

// The usb class and the unnamed class are dropped, as is the device whose fourth field is 1, which
// leaves Display and nodriver.
TEST(DevicesPage, SystemClassesAndHiddenDevicesAreLeftOut) {
  MachineInfoRecord r = Record();
  r.deviceClasses = {{"usb", {{"Hub", "USB hub", "Acme", 0, 0}}},
                     {"Display", {{"Screen", "VGA", "Acme", 0, 0}, {"Ghost", "hidden", "Acme", 1, 0}}},
                     {"nodriver", {{"Thing", "odd", "", 0, 0}}},
                     {"", {{"Nameless", "n", "m", 0, 0}}}};
  GridModel g;
  WriteDevicesPage(g, r, kViewPages);
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"Type" + std::string(13, ' '), "Display", "nodriver", ""}));
  // Description, friendly name, manufacturer.
  EXPECT_EQ(g.TextMatrix(1, 1), " VGA");
  EXPECT_EQ(g.TextMatrix(1, 2), " Screen");
  EXPECT_EQ(g.TextMatrix(1, 3), " Acme");
  // In the view, the empty manufacturer shows as a lone space.
  EXPECT_EQ(g.TextMatrix(2, 3), " ");

  // The dialog style pads the header less, labels the second class Others and writes no empty last
  // row.
  WriteDevicesPage(g, r, kDialogPages);
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"Type" + std::string(10, ' '), "Display", "Others"}));
  EXPECT_EQ(g.TextMatrix(2, 3), "");  // a text the probe left out stays empty in the dialog
}

// A general page is written first, so the single column with no fixed or merged cells shows that
// the software page resets them; duplicates and input order are kept.
TEST(SoftwarePage, OneNamePerRowAndNoMergingLeft) {
  GridModel g;
  WriteGeneralPage(g, Record(), kViewPages, true);
  WriteSoftwarePage(g, {{"bash", false}, {"bash", false}, {"gimp", false}}, kViewPages);
  EXPECT_EQ(g.Cols(), 1);
  EXPECT_EQ(g.FixedCols(), 0);
  EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"Softwares" + std::string(139, ' '), " bash", " bash", " gimp"}));
  EXPECT_TRUE(g.MergeRuns(0).empty());
}

// What differs between the view and the dialog, page by page.
TEST(DialogPages, DifferFromTheViewsAsTheirTableSays) {
  // Each listed device is filtered out, so the devices page lists nothing: the view has its empty
  // row and the dialog only the header.
  MachineInfoRecord r = Record();
  r.drives = {{"/", 1, 1, "Hard Drive"}};
  r.deviceClasses = {{"System", {{"Clock", "rtc", "", 0, 0}}}};
  const struct {
    int page;
    // For example, the view's general header is "Class" plus 14 spaces, 19 characters, and its
    // software header is "Softwares" plus 139, 148.
    std::size_t headerLength[2];  // view, dialog: the first section's padded width
    int rows[2];
  } table[] = {
      {kGeneralPage, {19, 16}, {16, 16}},
      {kDrivesPage, {29, 27}, {3, 3}},
      {kPrintersPage, {30, 24}, {2, 2}},
      {kDevicesPage, {17, 14}, {2, 1}},  // nothing listed: the dialog shows the header alone
      {kSoftwarePage, {148, 131}, {2, 2}},
  };
  // One nameless program gives a lone space in the view and an empty cell in the dialog.
  const std::vector<SoftwareInfo> software = {{"", false}};
  for (const auto& row : table) {
    int i = 0;
    for (const SysInfoPageStyle* style : {&kViewPages, &kDialogPages}) {
      GridModel g;
      WritePage(row.page, g, ReportData{&r, &software, true}, *style);
      EXPECT_EQ(g.TextMatrix(0, 0).size(), row.headerLength[i]) << row.page << " " << i;
      EXPECT_EQ(g.Rows(), row.rows[i]) << row.page << " " << i;
      if (row.page == kSoftwarePage) {
        EXPECT_EQ(g.TextMatrix(1, 0), i == 0 ? " " : "");
      }
      ++i;
    }
  }
  GridModel view, dialog;
  WriteGeneralPage(view, r, kViewPages, true);
  WriteGeneralPage(dialog, r, kDialogPages, true);
  // A field the probe left empty is a lone space in the view and empty in the dialog.
  EXPECT_EQ(view.TextMatrix(10, 2), " ");  // registered organisation, left out by the probe
  EXPECT_EQ(dialog.TextMatrix(10, 2), "");
  EXPECT_EQ(dialog.TextMatrix(6, 2), " Debian GNU/Linux 12");
  EXPECT_EQ(dialog.RowHeightMin(), 0);
  // The navigation labels are padded differently: General gets four spaces in the view and three
  // in the dialog.
  EXPECT_EQ(std::string(kViewPages.navTexts[0]), "General    ");
  EXPECT_EQ(std::string(kDialogPages.navTexts[0]), "General   ");
}

// A machine without a stored report (or whose report could not be had):
// every page keeps its header and columns over one empty row, and nothing
// of the machine shown before stays.
TEST(Pages, WithoutAReportEachPageKeepsItsHeaderOverAnEmptyRow) {
  const struct {
    int page;
    int cols, fixedCols;
    const char* firstHeader;
  } table[] = {
      {kGeneralPage, 3, 1, "Class"},  {kDrivesPage, 4, 1, "Type"},     {kPrintersPage, 4, 1, "Printers"},
      {kDevicesPage, 4, 1, "Type"},   {kSoftwarePage, 1, 0, "Softwares"},
  };
  for (const auto& row : table) {
    GridModel g;
    // A full general page is written first, so any leftover row, merge or width would make the
    // checks below fail.
    WriteGeneralPage(g, Record(), kViewPages, true);
    WritePage(row.page, g, ReportData{}, kViewPages);
    EXPECT_EQ(g.Cols(), row.cols) << row.page;
    EXPECT_EQ(g.Rows(), 2) << row.page;
    EXPECT_EQ(g.FixedRows(), 1) << row.page;
    EXPECT_EQ(g.FixedCols(), row.fixedCols) << row.page;
    // rfind with position 0 only matches at the start, so this checks that the header begins with
    // the expected word.
    EXPECT_EQ(g.TextMatrix(0, 0).rfind(row.firstHeader, 0), 0u) << row.page;
    for (int c = 0; c < g.Cols(); ++c) {
      EXPECT_FALSE(g.TextMatrix(0, c).empty()) << row.page << " " << c;
      EXPECT_EQ(g.ColWidth(c), kWidthFromHeader) << row.page << " " << c;
      EXPECT_EQ(g.TextMatrix(1, c), "") << row.page << " " << c;
    }
    EXPECT_FALSE(g.MergeCol(0)) << row.page;
  }
}

// SelectPage reads the grid's current row, returns that page, gives the row the 0xFF0000 colour
// and resets the row held in selected back to black.
TEST(Navigation, TheHighlightFollowsTheClickedPage) {
  GridModel nav;
  BuildNavigationGrid(nav, kViewPages);
  EXPECT_EQ(nav.Rows(), 5);
  EXPECT_EQ(nav.Cols(), 1);
  EXPECT_EQ(nav.FixedRows() + nav.FixedCols(), 0);
  EXPECT_EQ(nav.ColWidth(0), 1520);
  EXPECT_EQ(nav.TextMatrix(4, 0), "Software   ");
  EXPECT_EQ(nav.Cell(1, 0).alignment, CellAlign::RightCenter);
  EXPECT_EQ(nav.Cell(1, 0).pictureAlignment, CellAlign::LeftCenter);
  SelectedPage selected;
  nav.SetRow(2);
  EXPECT_EQ(SelectPage(nav, selected), kPrintersPage);
  EXPECT_EQ(nav.Cell(2, 0).foreColor, 0xFF0000u);
  EXPECT_EQ(nav.Cell(0, 0).foreColor, 0x000000u);
  nav.SetRow(4);
  EXPECT_EQ(SelectPage(nav, selected), kSoftwarePage);
  EXPECT_EQ(nav.Cell(2, 0).foreColor, 0x000000u);
  // Selecting the same row again keeps its colour instead of clearing it.
  EXPECT_EQ(SelectPage(nav, selected), kSoftwarePage);  // the same page again
  EXPECT_EQ(nav.Cell(4, 0).foreColor, 0xFF0000u);
}

TEST(Counters, FromTheMachineList) {
  // Before any list is counted, every field holds its starting placeholder text.
  EXPECT_EQ(InitialCounters(), (SysInfoCounters{"-  0", "-  0", "-  0", "-  0", "-  0", "-  0", " 0", "0", "0", "0", "0"}));
  const Bytes entries = Hex(R"(01 00 "a" 0A 00 "Windows XP" 04 10   01 00 "b" 0A 00 "windows xp" 01 40
                               01 00 "c" 0A 00 "Windows 95" 02 40   01 00 "d" 06 00 "Debian" 04 10
                               01 00 "e" 00 00 02 40)");
  // The reply is a fixed header, then the entries' length in one byte followed by a zero byte,
  // then the entries, so these entries must stay under 256 bytes.
  testing::ScriptedServer server(2, Cat({Hex("07 20 05 00"), Bytes{static_cast<std::uint8_t>(entries.size()), 0}, entries}));
  testing::PostedCalls ui;
  CMachineList list([&] { return server.endpoint(); }, ui.poster(), {2'000, 2'000});
  list.StartRefresh({});
  // The list posts its answer through ui, so it holds the five machines only once RunPosted has
  // run the posted calls.
  ASSERT_TRUE(ui.RunPosted());
  EXPECT_EQ(CountMachines(list), (SysInfoCounters{"- 1", "- 0", "- 0", "- 0", "- 0", "- 2", " 2", "5", " 2", " 1", " 2"}));
}

// A report or another selection leaves the list as it was: the counters are
// counted again only once it has changed, emptied for a refresh or filled
// by its answer, a failed one included.
TEST(Counters, CountedAgainOnlyWhenTheListChanged) {
  const Bytes entries = Hex(R"(01 00 "a" 0A 00 "Windows XP" 04 10   01 00 "b" 06 00 "Debian" 02 40)");
  const Bytes reply = Cat({Hex("07 20 02 00"), Bytes{static_cast<std::uint8_t>(entries.size()), 0}, entries});
  // The number of requests decides each answer: only the second gets the empty reply, so the steps
  // below see answer, empty, failure and answer in that order.
  int asked = 0;
  testing::ScriptedServer server([&](const Bytes&) -> std::optional<Bytes> {
    if (++asked == 2) return Hex("07 20 00 00 00 00");  // no machines: a failure
    return reply;
  });
  testing::PostedCalls ui;
  CMachineList list([&] { return server.endpoint(); }, ui.poster(), {2'000, 2'000});
  const SysInfoCounters none{"- 0", "- 0", "- 0", "- 0", "- 0", "- 0", " 0", "0", " 0", " 0", " 0"};
  const SysInfoCounters two{"- 0", "- 0", "- 0", "- 0", "- 0", "- 1", " 1", "2", " 1", " 0", " 1"};

  MachineCounters counters;
  EXPECT_EQ(counters.Get(), InitialCounters());
  // A fresh counter always counts on its first Update, even with an empty list, and returns true
  // for it.
  EXPECT_TRUE(counters.Update(list));  // never counted
  EXPECT_EQ(counters.Get(), none);
  EXPECT_FALSE(counters.Update(list));
  // A refresh counts as a change only once its answer has been run through the posted calls.
  auto refresh = [&] { return list.StartRefresh({}) && ui.RunPosted(); };
  struct Step {
    const char* what;
    std::function<bool()> change;
    SysInfoCounters after;
  } steps[] = {
      {"an answer", refresh, two},
      {"emptied for a refresh",
       [&] {
         // Emptying the list stands for the clearing that comes before a refresh.
         list.RemoveAll();
         return true;
       },
       none},
      {"a failed answer", refresh, none},
      {"an answer again", refresh, two},
  };
  // Each change must trigger exactly one recount: the second Update must return false and leave
  // the counts unchanged.
  for (const Step& step : steps) {
    ASSERT_TRUE(step.change()) << step.what;
    EXPECT_TRUE(counters.Update(list)) << step.what;
    EXPECT_EQ(counters.Get(), step.after) << step.what;
    EXPECT_FALSE(counters.Update(list)) << step.what << ": counted again for nothing";
    EXPECT_EQ(counters.Get(), step.after) << step.what;
  }
}

// An empty machine name gives the plain title, without the dash.
TEST(Title, NamesTheSelectedMachine) {
  EXPECT_EQ(SysInfoTitle(""), "System Information");
  EXPECT_EQ(SysInfoTitle("Pc1"), "System Information - Pc1");
}

}  // namespace
}  // namespace ostrel
