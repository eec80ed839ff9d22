// The exports as sheets: the machine rows and their merges, the licence rows
// and their emphasis, and the workbook read back by a spreadsheet library.
#include <sys/stat.h>
#include <cstdio>

#include <gtest/gtest.h>

#include "console/inventory/exportfile.h"
#include "console/inventory/licenceexport.h"
#include "console/inventory/reportexport.h"
#include "console/inventory/sysinfoexporter.h"
#include "console/inventory/xlsxfile.h"
#include "reportfixture.h"
#include "scriptedserver.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

// Joins one column's cells for rows 1 to LastRow, each followed by "|". A missing cell adds
// nothing before its "|", so "|pc1|" means row 1 is empty there.
std::string Column(const SheetModel& sheet, int column) {
  std::string out;
  for (int r = 1; r <= sheet.LastRow(); ++r) {
    const SheetCell* c = sheet.Cell(r, column);
    // A number cell is printed as an integer, so any fraction is dropped. The numbers compared
    // here are whole.
    out += c ? (c->number ? std::to_string(static_cast<long long>(*c->number)) : c->text) : "";
    out += "|";
  }
  return out;
}

// Each merge becomes "firstRow,firstColumn-lastRow,lastColumn ", in the order the sheet keeps
// them.
std::string Merges(const SheetModel& sheet) {
  std::string out;
  for (const SheetMerge& m : sheet.Merges())
    out += std::to_string(m.firstRow) + "," + std::to_string(m.firstColumn) + "-" + std::to_string(m.lastRow) + "," +
           std::to_string(m.lastColumn) + " ";
  return out;
}

// Five drives of four kinds, two printers and three device classes, one of them with an empty
// name, plus a hidden device.
MachineInfoRecord Machine() {
  MachineInfoRecord r;
  r.processorCount = 2;
  r.memory = 512;
  r.drives = {{"C:\\", 10.5f, 4.25f, "Hard Drive"}, {"A:\\", 0, 0, "Floppy Drive"},
              {"D:\\", 20.0f, 1.0f, "Hard Drive"}, {"E:\\", 0.7f, 0, "CD-ROM Drive"}, {"/net", 5, 5, "Network Drive"}};
  r.printers = {{"lp", "/dev/lp0", 0, "Network", ""}, {"desk", "usb://", 0, "Local", "Ready"}};
  r.deviceClasses = {{"USB", {{"hub", "hub", "x", 0, 0}}},
                     {"nodriver", {{"f", "d", "m", 0, 0}, {"hidden", "h", "m", 1, 0}}},
                     {"", {{"x", "x", "x", 0, 0}}}};
  return r;
}

// Every positional option is false except the one picked through the member pointer. `merge` fills
// the last position.
ReportExportOptions Only(bool ReportExportOptions::*field, bool merge) {
  ReportExportOptions o{false, false, false, false, false, false, false, false, merge};
  o.*field = true;
  return o;
}

// The floppy drive is listed first, then the hard drives, then the CD-ROM. The network drive is
// not listed. The totals add up the hard drives only: 10.5 + 20.0 = 30.50 GB, and 4.25 + 1.0 =
// 5.25 GB free.
TEST(ReportExport, DrivesByKindWithTheHardDriveTotals) {
  SheetModel sheet;
  WriteReportHeaderRow(sheet);
  MachineInfoRecord r = Machine();
  // WritePC returns the next free row: 14 rows from row 2 gives 16.
  int next = WritePC(sheet, 2, "pc1", &r, nullptr, Only(&ReportExportOptions::drives, true));
  EXPECT_EQ(next, 16);
  EXPECT_EQ(Column(sheet, 3),
            "Class|Floppy Drive|Floppy Drive|Floppy Drive|Hard Drive|Hard Drive|Hard Drive|Hard Drive|Hard Drive|"
            "Hard Drive|CD-ROM Drive|CD-ROM Drive|CD-ROM Drive|Hard Drive(Total)|Hard Drive(Total)|");
  EXPECT_EQ(Column(sheet, 4),
            "Field|Drive|Total Space|Free Space|Drive|Total Space|Free Space|Drive|Total Space|Free Space|Drive|"
            "Total Space|Free Space|Tatal Space|Free Space|");
  EXPECT_EQ(Column(sheet, 5),
            "Value|A:\\|||C:\\|10.50 GB|4.25 GB|D:\\|20.00 GB|1.00 GB|E:\\|||30.50 GB|5.25 GB|");
  // Each drive group's class cells are merged (rows 2–4, 5–10, 11–13, 14–15). Then the category
  // column and the PC-name column are merged across rows 2–15.
  EXPECT_EQ(Merges(sheet), "2,3-4,3 5,3-10,3 11,3-13,3 14,3-15,3 2,2-15,2 2,1-15,1 ");
  EXPECT_TRUE(sheet.Cell(1, 5)->bold);
}

// The second machine starts at the row the first returned: 2 + 2 + 2 = 6.
TEST(ReportExport, GroupsMergesAndMachinesOneBelowTheOther) {
  MachineInfoRecord r = Machine();
  std::vector<SoftwareInfo> software = {{"bash"}, {"gimp"}};
  {
    SheetModel sheet;
    int next = WritePC(sheet, 2, "pc1", &r, &software, Only(&ReportExportOptions::software, true));
    next = WritePC(sheet, next, "pc2", &r, &software, Only(&ReportExportOptions::software, true));
    EXPECT_EQ(next, 6);
    EXPECT_EQ(Column(sheet, 1), "|pc1|pc1|pc2|pc2|");
    EXPECT_EQ(Column(sheet, 2), "|Software|Software|Software|Software|");
    // Software fills columns 2 to 4 in one merge for each machine's two rows.
    EXPECT_EQ(Merges(sheet), "2,2-3,4 2,1-3,1 4,2-5,4 4,1-5,1 ");
  }
  {
    SheetModel sheet;
    // With the other options at their defaults and mergeCells off, no merge is made; the general
    // rows are still written.
    WritePC(sheet, 2, "pc1", &r, &software, ReportExportOptions{.mergeCells = false});
    EXPECT_TRUE(sheet.Merges().empty());
    EXPECT_EQ(sheet.Cell(3, 5)->text, "");        // the processor's speed, empty here
    EXPECT_EQ(*sheet.Cell(5, 5)->number, 2);      // the processor count is a number
    EXPECT_EQ(*sheet.Cell(6, 5)->number, 512);    // and so is the memory
    EXPECT_EQ(sheet.Cell(8, 5)->text, "0.0,0 ");  // version number with no additional information
  }
  {
    SheetModel sheet;
    WriteReportHeaderRow(sheet);
    // With every content option off, nothing is written and the next row stays 2.
    EXPECT_EQ(WritePC(sheet, 2, "pc1", &r, &software, ReportExportOptions{false, false, false, false, false, false,
                                                                            false, false, true}),
              2);
    EXPECT_EQ(WritePC(sheet, 2, "pc9", nullptr, nullptr, ReportExportOptions{}), 2);  // no stored report
    // Only the header row is left in the sheet.
    EXPECT_EQ(sheet.LastRow(), 1);
  }
}

TEST(ReportExport, TheProductKeyOnlyForTheAdministrator) {
  MachineInfoRecord r = Machine();
  r.productKey = "KEY1";
  for (bool reveal : {false, true}) {
    SheetModel sheet;
    // Only the Windows group, without merges, so row 5 holds the product key.
    ReportExportOptions o = Only(&ReportExportOptions::windows, false);
    o.revealProductKey = reveal;
    WritePC(sheet, 2, "pc1", &r, nullptr, o);
    EXPECT_EQ(sheet.Cell(5, 4)->text, "Product Key");
    // The key is masked unless revealProductKey is set.
    EXPECT_EQ(sheet.Cell(5, 5)->text, reveal ? "KEY1" : "****");
  }
}

TEST(ReportExport, PrintersByKindAndDevicesOfTheirOwnClasses) {
  MachineInfoRecord r = Machine();
  SheetModel sheet;
  ReportExportOptions o = Only(&ReportExportOptions::printers, false);
  o.devices = true;
  WritePC(sheet, 2, "pc1", &r, nullptr, o);
  // Local printers come before network ones, although the fixture lists the network printer first.
  // Only one device's three field rows follow, under the class "Others", so LastRow is 10.
  EXPECT_EQ(Column(sheet, 3), "|Local|Local|Local|Network|Network|Network|Others|Others|Others|");
  EXPECT_EQ(Column(sheet, 4),
            "|Name|Printer Path|Status|Name|Printer Path|Status|Description|Frindly Name|Manufacturer|");
}

TEST(LicenceExport, EmphasisAndUnlimitedLicences) {
  std::vector<LicenceItem> items = {
      {1, "over", 5, 4, 10, "pc1;"},  {0, "alert", 5, 5, 4, ""},    {0, "plain", 5, 5, 5, ""},
      {2, "free", 9, kUnlimitedLicences, 10, ""}, {0, "freeover", 9, kUnlimitedLicences, 3, ""},
      {0, "big", 0xFFFFFFFE, 0xFFFFFFFF - 2, 0, ""}};
  // The header row is row 1, so the items fill rows 2 to 7 in the order given.
  SheetModel sheet = BuildLicenceSheet(LicenceRows(items));
  EXPECT_EQ(Column(sheet, 1), "Software|over|alert|plain|free|freeover|big|");
  // Unlimited counts are shown as text. The largest count here is 0xFFFFFFFF - 2, printed whole as
  // 4294967293.
  EXPECT_EQ(Column(sheet, 3), "Licences|4|5|5|Unlimited|Unlimited|4294967293|");
  // In these rows, Yes goes with a nonzero first value, not with the counts: "free" says Yes
  // although its licences are unlimited.
  EXPECT_EQ(Column(sheet, 5), "Alert|Yes|No|No|Yes|No|No|");
  const struct {
    int row;
    bool bold;
    bool red;
  } looks[] = {{2, true, true}, {3, true, false}, {4, false, false}, {5, false, false}, {6, true, false}, {7, true, true}};
  for (const auto& l : looks) {
    // The look must hold across all six columns, not just the name.
    for (int c = 1; c <= 6; ++c) {
      EXPECT_EQ(sheet.Cell(l.row, c)->bold, l.bold) << l.row;
      EXPECT_EQ(sheet.Cell(l.row, c)->color.has_value(), l.red) << l.row;
    }
  }
}

// Arguments are (firstRow, firstColumn, lastRow, lastColumn). A single cell is refused. Rows 4–6
// overlap the accepted 2–4, and (1,1)–(3,2) overlaps rows 2–3 of column 1. Rows 5–6 only touch the
// first merge, so they are accepted.
TEST(SheetModel, MergesNeverSingleCellsOrOverlapping) {
  SheetModel sheet;
  EXPECT_FALSE(sheet.Merge(2, 1, 2, 1));
  EXPECT_TRUE(sheet.Merge(2, 1, 4, 1));
  EXPECT_FALSE(sheet.Merge(4, 1, 6, 1));
  EXPECT_FALSE(sheet.Merge(1, 1, 3, 2));
  EXPECT_TRUE(sheet.Merge(5, 1, 6, 1));
  EXPECT_EQ(sheet.Merges().size(), 2u);
}

class WorkbookTest : public testing::StartDirTest {
 protected:
  // Runs the READ_XLSX reader with stderr merged into its output and returns all of it. The result
  // is empty if the reader cannot be started.
  std::string ReadBack(const std::string& path) {
    std::string cmd = READ_XLSX " '" + path + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    return out;
  }
};

TEST_F(WorkbookTest, WrittenOnceReadBackAsStringsWithMergesAndFonts) {
  // The single byte 0xE9 comes back as the two bytes C3 A9, and "=1+1" stays a string, not a
  // formula.
  SheetModel sheet = BuildLicenceSheet(LicenceRows({{1, "=1+1", 5, 4, 10, "pc1;"}, {0, "caf\xe9", 1, 1, 1, ""}}));
  sheet.Merge(2, 5, 3, 5);
  std::string path = StartPath("LicenceData.xlsx");
  ASSERT_EQ(WriteXlsx(sheet, path), std::nullopt);
  // E3 is absent because the merge covers it, and F3 is absent because its text is empty.
  EXPECT_EQ(ReadBack(path),
            "sheets Sheet1\n"
            "A1 s Software bold\nB1 s Installations bold\nC1 s Licences bold\nD1 s Alert Limit bold\n"
            "E1 s Alert bold\nF1 s Installed PCs bold\n"
            "A2 s =1+1 bold color=FF0000\nB2 n 5 bold color=FF0000\nC2 n 4 bold color=FF0000\n"
            "D2 n 10 bold color=FF0000\nE2 s Yes bold color=FF0000\nF2 s pc1; bold color=FF0000\n"
            "A3 s caf\xc3\xa9\nB3 n 1\nC3 n 1\nD3 n 1\n"
            "merge E2:E3\n");
  // The start folder holds the workbook and nothing else afterwards.
  EXPECT_EQ(Files(), std::vector<std::string>{"LicenceData.xlsx"});
}

// A workbook is a document of the user's: its mode follows the umask.
TEST_F(WorkbookTest, TheWorkbooksModeFollowsTheUmask) {
  // No items gives a sheet with only the header row.
  SheetModel sheet = BuildLicenceSheet(LicenceRows());
  // Each mode is 0666 with the mask's bits cleared: 027 gives 0640.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {077, 0600}}) {
    const mode_t old = ::umask(mask);
    std::string path = StartPath("Modes.xlsx");
    std::optional<std::string> why = WriteXlsx(sheet, path);
    ::umask(old);
    ASSERT_EQ(why, std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mask;
  }
}

TEST_F(WorkbookTest, ATextLongerThanACellHoldsIsCutAtACharacterNotFailed) {
  SheetModel sheet;
  // A cell holds at most 32767 characters, so 40000 'a's come back as 32767.
  sheet.SetText(1, 1, std::string(40000, 'a'));
  sheet.SetText(1, 2, std::string(32766, 'b') + "\xc3\xa9\xc3\xa9");  // cut between the two
  std::string path = StartPath("Long.xlsx");
  ASSERT_EQ(WriteXlsx(sheet, path), std::nullopt);
  // The limit counts characters, not bytes: 32766 'b's plus one two-byte character make 32767. The
  // second character is dropped whole rather than split.
  EXPECT_EQ(ReadBack(path), "sheets Sheet1\nA1 s " + std::string(32767, 'a') + "\nB1 s " + std::string(32766, 'b') +
                                "\xc3\xa9\n");
}

TEST_F(WorkbookTest, AFailedWriteSaysWhyAndLeavesNothing) {
  SheetModel sheet = BuildLicenceSheet(LicenceRows());
  auto why = WriteXlsx(sheet, dir_ + "/missing/folder/LicenceData.xlsx");
  ASSERT_TRUE(why);
  EXPECT_FALSE(why->empty());
  // A failed write leaves no partial file in the start folder.
  EXPECT_TRUE(Files().empty());
}

// The export of machine reports against a server that knows three
// machines: Pc01's report has a processor type that reads like a formula,
// Pc02's request is cut off, Pc03 has no stored report.
class SysInfoExportTest : public WorkbookTest {
 protected:
  static std::optional<Bytes> Answer(const Bytes& request) {
    // The machine name is read from the fifth byte of the request onward.
    const std::string name(request.begin() + 4, request.end());
    if (name == "Pc01") {
      Bytes hardware = Cat({Hex(R"(04 00 "=1+1")"), Bytes(testing::kHardware.begin() + 5, testing::kHardware.end())});
      return Cat({Hex("08 20 02 00 90 00"), hardware, Hex("0E 00"), testing::kSoftware});
    }
    if (name == "Pc03") return Hex("08 20 00 00");
    // No answer: the request for Pc02 is cut off.
    return std::nullopt;
  }
  // Runs the export to its end; the outcome, or none when `done` never ran.
  std::optional<ExportOutcome> Export(std::vector<std::string> names, const std::string& path,
                                      ReportExportOptions options) {
    testing::ScriptedServer server(Answer);
    const Endpoint at = server.endpoint();
    CSysInfoExporter exporter([at] { return at; }, calls.poster(), {2'000, 2'000});
    exporter.SetOptions(options);
    std::optional<ExportOutcome> outcome;
    int done = 0;
    // `done` stores the outcome and counts its calls. A refused Start gives no outcome at all.
    if (!exporter.Start(std::move(names), path, [&](const ExportOutcome& o) { outcome = o, ++done; })) return {};
    // A second Start while one export runs is refused.
    EXPECT_FALSE(exporter.Start({"Pc01"}, path, {}));  // one export at a time
    // Posted calls are run until the exporter stops, or until RunPosted returns false.
    while (exporter.IsRunning() && calls.RunPosted()) {
    }
    // `done` runs exactly once, whatever the outcome.
    EXPECT_EQ(done, 1);
    return outcome;
  }
  testing::PostedCalls calls;
};

TEST_F(SysInfoExportTest, AMachineThatCannotBeFetchedIsLeftOutAndTheRestWritten) {
  std::string path = StartPath("SystemInfo.xlsx");
  ReportExportOptions software{false, false, false, false, false, false, false, true, true};
  // Software and merges come from the positional values, and the processor group is turned on
  // after.
  software.processor = true;
  std::optional<ExportOutcome> outcome = Export({"Pc01", "Pc02", "Pc03"}, path, software);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->written) << outcome->why;
  EXPECT_EQ(outcome->leftOut, std::vector<std::string>{"Pc02"});
  // A machine that could not be fetched (Pc02) and one with no stored report (Pc03) are kept in
  // separate lists.
  EXPECT_EQ(outcome->noReport, std::vector<std::string>{"Pc03"});
  // Only Pc01 is written: processor rows 2–5, then software rows 6–7. Its formula-like type stays
  // a string.
  EXPECT_EQ(ReadBack(path),
            "sheets Sheet1\n"
            "A1 s PC Name bold\nB1 s Category bold\nC1 s Class bold\nD1 s Field bold\nE1 s Value bold\n"
            "A2 s Pc01\nB2 s General\nC2 s Processor\nD2 s Type\nE2 s =1+1\n"
            "D3 s Speed\nE3 s 2 GHz\nD4 s Vendor\nE4 s V\nD5 s No Of Processors\nE5 n 2\n"
            "B6 s Software\nE6 s bash\nE7 s gimp\n"
            "merge A2:A7\nmerge B2:B5\nmerge B6:D7\nmerge C2:C5\n");
  EXPECT_EQ(ExportCompletedText({"Pc02"}),
            "Export completed.\n\nThe reports of these machines could not be fetched and are not in the workbook: "
            "Pc02.");
  // Each list gets its own paragraph, and the names are joined with ", ".
  EXPECT_EQ(ExportCompletedText({"Pc02"}, {"Pc03", "Pc9"}),
            "Export completed.\n\nThe reports of these machines could not be fetched and are not in the workbook: "
            "Pc02.\n\nThe server keeps no report of these machines, which are not in the workbook: Pc03, Pc9.");
  EXPECT_EQ(ExportCompletedText({}, {"Pc03"}),
            "Export completed.\n\nThe server keeps no report of these machines, which are not in the workbook: Pc03.");
}

TEST_F(SysInfoExportTest, AFailedWriteIsNotReportedAsDone) {
  std::optional<ExportOutcome> outcome = Export({"Pc03"}, dir_ + "/missing/SystemInfo.xlsx", ReportExportOptions{});
  ASSERT_TRUE(outcome);
  // A write that fails gives written as false together with a reason, not a completed export.
  EXPECT_FALSE(outcome->written);
  EXPECT_FALSE(outcome->why.empty());
  EXPECT_EQ(ExportFailedText("/x/SystemInfo.xlsx", "No such file or directory"),
            "The workbook \"/x/SystemInfo.xlsx\" could not be written: No such file or directory.");
  // With no names, Start is refused, so the export gives no outcome.
  EXPECT_EQ(Export({}, StartPath("x.xlsx"), ReportExportOptions{}), std::nullopt);
}

TEST(ExportFile, XlsxAppendedWhenTheNameLacksIt) {
  const struct {
    const char* given;
    const char* path;
  } cases[] = {{"/home/a/SystemInfo", "/home/a/SystemInfo.xlsx"},
               {"/home/a/SystemInfo.xlsx", "/home/a/SystemInfo.xlsx"},
               {"/home/a/Report.XLSX", "/home/a/Report.XLSX"},
               {"/home/a/report.txt", "/home/a/report.txt.xlsx"},
               {"/home/a.xlsx/report", "/home/a.xlsx/report.xlsx"},
               {"/home/a/.xlsx", "/home/a/.xlsx.xlsx"}};
  // The check is case-insensitive and looks only at the last path component. ".xlsx" in a folder
  // name does not count, and a name that is only ".xlsx" gets the extension again.
  for (const auto& c : cases) EXPECT_EQ(WithXlsxExtension(c.given), c.path);
}

}  // namespace
}  // namespace ostrel
