// The query library over a database directory of three machines: every
// matching rule, the empty answer, and the files it must pass over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "console/inventory/querycriteria.h"
#include "ostrelquery.h"
#include "platform/machinedir.h"
#include "platform/textcodec.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Alpha is the only machine with a network printer, a "Zip Archiver", two devices, and processor
// text "Pentium III" at 500 MHz. Several rules below single it out by these.
MachineReport Alpha() {
  MachineReport m;
  auto& h = m.hardware;
  h = {"Pentium III", "500 MHz", "GenuineIntel", 1, 128.0f, "Windows 98", 4, 10, 2222, "A", "pid-1", "key-1",
       "Acme", "Ann", "10.0.0.1", "ALPHA", "ann", {}, {}, {}, {}};
  h.drives = {{"C:\\", 10.0f, 2.0f, "Hard Drive"}, {"D:\\", 0, 0, "CD-ROM Drive"}};
  h.printers = {{"LaserJet", "\\\\srv\\lj", 1, "Network", "Ready"}};
  h.upTime = " 2 Days,  5 Hours, 30 Minutes";
  h.deviceClasses = {{"Display", {{"Matrox", "Matrox G400", "Matrox", 0, 0}}},
                     {"Mouse", {{"PS/2 Mouse", "Standard PS/2", "Microsoft", 0, 0}}}};
  m.software = {{"Office Suite 2000"}, {"Zip Archiver"}};
  return m;
}

// Beta has the slowest speed (300 MHz), the least memory (64), a floppy drive, a "Ports" class
// with no devices, and the shortest up time of 65 minutes.
MachineReport Beta() {
  MachineReport m;
  auto& h = m.hardware;
  h = {"AMD K6", "300 MHz", "AuthenticAMD", 1, 64.0f, "Windows 95", 4, 0, 950, "B", "pid-2", "key-2",
       "Acme", "Bob", "10.0.0.2", "BETA", "bob", {}, {}, {}, {}};
  h.drives = {{"C:\\", 4.0f, 3.0f, "Hard Drive"}, {"A:\\", 0, 0, "Floppy Drive"}};
  h.upTime = " 0 Days,  1 Hours,  5 Minutes";
  h.deviceClasses = {{"Display", {{"S3 Trio", "S3 Trio64", "S3", 0, 0}}}, {"Ports", {}}};
  m.software = {{"Web Browser"}};
  return m;
}

// Gamma has two processors, 2400 MHz, 512 of memory, a second hard drive E: with 100 and 60, and a
// local printer. It also has a Logitech mouse and the longest up time of 14400 minutes.
MachineReport Gamma() {
  MachineReport m;
  auto& h = m.hardware;
  h = {"Pentium 4", "2400 MHz", "GenuineIntel", 2, 512.0f, "Windows 2000", 5, 0, 2195, "", "pid-3", "key-3",
       "Other", "Gus", "10.0.0.3", "GAMMA", "gus", {}, {}, {}, {}};
  h.drives = {{"C:\\", 40.0f, 1.0f, "Hard Drive"}, {"E:\\", 100.0f, 60.0f, "Hard Drive"}};
  h.printers = {{"Inkjet", "LPT1:", 0, "Local", "Ready"}};
  h.upTime = "10 Days,  0 Hours,  0 Minutes";
  h.deviceClasses = {{"Mouse", {{"USB Mouse", "HID mouse", "Logitech", 0, 0}}}, {"Display", {}}};
  m.software = {{"Office Suite 2000"}, {"Compiler 6.0"}};
  return m;
}

// The report with its hardware block one byte short (its length says so
// too): the software block is whole, the hardware block is not.
Bytes ShortHardwareBlock(const Bytes& report) {
  // Bytes 2 and 3 hold the hardware block's length, low byte first. For a length of 0x0150 (336),
  // the new header carries 335, that is 0x4F 0x01. It is followed by the block's first 335 bytes
  // and then everything after the block, so the software block survives unchanged.
  const std::size_t h = report[2] | (report[3] << 8);
  Bytes out = {0x02, 0x00, static_cast<std::uint8_t>((h - 1) & 0xFF), static_cast<std::uint8_t>((h - 1) >> 8)};
  out.insert(out.end(), report.begin() + 4, report.begin() + 4 + static_cast<std::ptrdiff_t>(h) - 1);
  out.insert(out.end(), report.begin() + 4 + static_cast<std::ptrdiff_t>(h), report.end());
  return out;
}

class QueryLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's with a unique name and creates the folder.
    char tmpl[] = "/tmp/ostrel-query-XXXXXX";
    dir_ = std::string(::mkdtemp(tmpl)) + "/";
    write("alpha", BuildReport(Alpha()));
    write("Beta", BuildReport(Beta()));
    write("gamma", BuildReport(Gamma()));
    // Delta loses its last three bytes, so its report is incomplete even though the file itself is
    // written whole.
    Bytes cut = BuildReport(Gamma());
    cut.resize(cut.size() - 3);
    write("delta", cut);  // a report cut short: stored whole, but not a report
    std::ofstream(dir_ + "epsilon", std::ios::binary) << std::string("\x40\x00\x02\x00", 4);  // shorter than it says
    write("zeta", {});  // the length word alone
    write("eta", ShortHardwareBlock(BuildReport(Alpha())));
    // The list adds "ghost", which does not exist, and "../alpha", which points outside the
    // folder. None of delta, epsilon, eta, zeta, ghost or ../alpha appear in any expected answer,
    // so each is passed over without failing the query. The list's order is not the answer's
    // order.
    list_ = "alpha;Beta;delta;epsilon;eta;gamma;zeta;ghost;../alpha";
    // The library must be initialised with the folder before any query; TearDown undoes this with
    // OstrelQueryCleanup.
    ASSERT_EQ(OstrelQueryInitialize(dir_.c_str()), 0);
  }
  void TearDown() override {
    OstrelQueryCleanup();
    fs::remove_all(dir_);
  }
  void write(const std::string& name, const Bytes& report) {
    ASSERT_TRUE(WriteMachineFile(MachineFilePath(dir_, name), report));
  }
  // The library's answer for criteria set by `set`; "NULL" when it failed.
  std::string ask(const std::function<void(QueryCriteria&)>& set) {
    // Criteria start at their defaults, and only the fields that set touches change. Normalising
    // comes before encoding, and an encoding failure shows up as an exception from value().
    QueryCriteria q;
    set(q);
    NormaliseCriteria(q);
    Bytes record = EncodeQuery(q).value();
    return ask(record);
  }
  std::string ask(const Bytes& record) {
    // The result is a library-owned C string: it is copied and then handed back to
    // OstrelQueryFreeResult. A null result maps to "NULL" so that a failure stays distinct from
    // the empty answer "".
    char* result = OstrelQueryMachineInfo(record.data(), record.size(), list_.c_str());
    if (!result) return "NULL";
    std::string text = result;
    OstrelQueryFreeResult(result);
    return text;
  }
  std::string dir_, list_;
};

TEST_F(QueryLibraryTest, Rules) {
  struct Case {
    const char* rule;
    std::function<void(QueryCriteria&)> set;
    const char* result;
  };
  // The expectations follow from the fixtures. Speed at least 500 keeps alpha (500) and gamma
  // (2400) but not Beta (300). Memory 64 keeps all three, so an equal count passes. Up time at
  // least 1 day (1440 minutes) keeps alpha (3210) and gamma (14400) but not Beta (65), while 1
  // hour 5 minutes keeps Beta too. Free space 50 on C: fails everywhere (C: holds 2, 3 and 1),
  // because a drive criterion must hold on a single drive. Software criteria must all hold on one
  // machine.
  const Case cases[] = {
      {"all any: every readable machine, sorted without regard to case", [](QueryCriteria&) {}, "alpha;Beta;gamma"},
      {"text ignores case", [](QueryCriteria& q) { q.c(1) = "pentium iii"; }, "alpha"},
      {"text is the whole value", [](QueryCriteria& q) { q.c(1) = "Pentium"; }, ""},
      {"star wildcard", [](QueryCriteria& q) { q.c(1) = "pentium*"; }, "alpha;gamma"},
      {"question-mark wildcard", [](QueryCriteria& q) { q.c(6) = "windows 9?"; }, "alpha;Beta"},
      {"version numbers as text", [](QueryCriteria& q) { q.c(7) = "4"; q.c(8) = "1?"; }, "alpha"},
      {"system name", [](QueryCriteria& q) { q.c(15) = "beta"; }, "Beta"},
      {"ip address", [](QueryCriteria& q) { q.c(17) = "10.0.0.*"; q.c(13) = "acme"; }, "alpha;Beta"},
      {"speed at least", [](QueryCriteria& q) { q.c(2) = "500"; }, "alpha;gamma"},
      {"speed at least, high", [](QueryCriteria& q) { q.c(2) = "2400"; }, "gamma"},
      {"processors at least", [](QueryCriteria& q) { q.c(4) = "2"; }, "gamma"},
      {"memory at least", [](QueryCriteria& q) { q.c(5) = "100"; }, "alpha;gamma"},
      {"memory, equal counts", [](QueryCriteria& q) { q.c(5) = "64"; }, "alpha;Beta;gamma"},
      {"quantity that is no number", [](QueryCriteria& q) { q.c(5) = "lots"; }, ""},
      {"up time at least", [](QueryCriteria& q) { q.c(18) = "1"; q.c(19) = "0"; q.c(20) = "0"; }, "alpha;gamma"},
      {"up time, minutes", [](QueryCriteria& q) { q.c(18) = "0"; q.c(19) = "1"; q.c(20) = "5"; }, "alpha;Beta;gamma"},
      {"drives at least", [](QueryCriteria& q) { q.c(21) = "2"; }, "alpha;Beta;gamma"},
      {"drives at least, too many", [](QueryCriteria& q) { q.c(21) = "3"; }, ""},
      {"drive letter and free space on one drive", [](QueryCriteria& q) { q.c(23) = "E:"; q.c(24) = "50"; }, "gamma"},
      {"free space on another drive does not count", [](QueryCriteria& q) { q.c(23) = "C:"; q.c(24) = "50"; }, ""},
      {"drive type", [](QueryCriteria& q) { q.c(22) = "floppy*"; }, "Beta"},
      {"drive total and type", [](QueryCriteria& q) { q.c(25) = "40"; q.c(22) = "Hard Drive"; }, "gamma"},
      {"printers at least", [](QueryCriteria& q) { q.c(27) = "1"; }, "alpha;gamma"},
      {"printer type", [](QueryCriteria& q) { q.c(28) = "network"; }, "alpha"},
      {"printer name and type on one printer", [](QueryCriteria& q) { q.c(29) = "Inkjet"; q.c(28) = "Network"; }, ""},
      {"device classes at least", [](QueryCriteria& q) { q.c(32) = "2"; }, "alpha;Beta;gamma"},
      {"devices at least", [](QueryCriteria& q) { q.c(34) = "2"; }, "alpha"},
      {"device class and maker on one device", [](QueryCriteria& q) { q.c(33) = "Mouse"; q.c(37) = "logitech"; }, "gamma"},
      {"maker in another class does not count", [](QueryCriteria& q) { q.c(33) = "Display"; q.c(37) = "Logitech"; }, ""},
      {"class without devices", [](QueryCriteria& q) { q.c(33) = "Ports"; }, "Beta"},
      {"software installed", [](QueryCriteria& q) { q.c(40) = "office suite 2000"; }, "alpha;gamma"},
      {"every software named", [](QueryCriteria& q) { q.c(41) = "Office*"; q.c(42) = "Zip*"; }, "alpha"},
      {"software on different machines", [](QueryCriteria& q) { q.c(40) = "Web Browser"; q.c(42) = "Compiler*"; }, ""},
      {"all criteria together", [](QueryCriteria& q) { q.c(1) = "Pentium*"; q.c(40) = "Zip*"; }, "alpha"},
  };
  // Every case runs against the same folder and list.
  for (const Case& c : cases) EXPECT_EQ(ask(c.set), c.result) << c.rule;
}

TEST_F(QueryLibraryTest, PrinterFlag) {
  QueryCriteria q;
  Bytes record = EncodeQuery(q).value();
  // At their defaults, each of the first 25 strings takes three bytes, so byte 75 is the flag. Set
  // to 1, it leaves only alpha, whose printer carries 1 in the field where gamma's carries 0.
  record[25 * 3] = 1;  // the flag byte follows the first 25 strings
  EXPECT_EQ(ask(record), "alpha");
}

TEST_F(QueryLibraryTest, RecordsThatAreNotOneRecordFail) {
  // A single trailing byte is enough to refuse the record.
  Bytes record = EncodeQuery(QueryCriteria{}).value();
  Bytes longer = record;
  longer.push_back(0);
  EXPECT_EQ(ask(longer), "NULL");
  // Every prefix: the reader never takes a cut record for a shorter query.
  for (std::size_t n = 0; n < record.size(); ++n)
    EXPECT_EQ(ask(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n))), "NULL") << n;
  QueryCriteria withSoftware;
  withSoftware.c(40) = "Office*";
  const Bytes two = EncodeQuery(withSoftware).value();
  for (std::size_t n = 0; n < two.size(); ++n)
    EXPECT_EQ(ask(Bytes(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(n))), "NULL") << n;
  // A software count the bytes cannot hold.
  Bytes count = record;
  count[count.size() - 2] = 0xFF;
  count[count.size() - 1] = 0xFF;
  EXPECT_EQ(ask(count), "NULL");
  // More software names than the three a console sends, each a whole "*".
  Bytes four(record.begin(), record.end() - 2);
  for (std::uint8_t b : {0x04, 0x00}) four.push_back(b);
  for (int i = 0; i < 4; ++i)
    for (std::uint8_t b : {0x01, 0x00, 0x2A}) four.push_back(b);
  EXPECT_EQ(ask(four), "NULL");
}

// A list long enough to be read on several threads answers what the rules
// say of each file, whole and sorted, whatever thread read it.
TEST_F(QueryLibraryTest, ALongListGivesEveryMatchOnceInOrder) {
  // The 2000 files count down from PC1999 and alternate "PC" and "pc", so the order they are
  // written in is the reverse of the sorted order. Every fourth file, from i = 3, holds the single
  // byte 0x02 and no report.
  const Bytes alpha = BuildReport(Alpha()), beta = BuildReport(Beta()), gamma = BuildReport(Gamma());
  std::vector<std::string> expected;
  list_.clear();
  for (int i = 0; i < 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 ? "pc%04d" : "PC%04d", 1999 - i);
    // Written without the sync of a real upload: these are many.
    Bytes file = EncodeMachineFile(i % 4 == 0 ? alpha : i % 4 == 1 ? beta : i % 4 == 2 ? gamma : Bytes{0x02}).value();
    std::ofstream(dir_ + name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    // Only alpha (i % 4 == 0) and gamma (i % 4 == 2) have an "Office" program. For example, i = 0
    // gives "PC1999" (alpha, expected), and i = 1 gives "pc1998" (Beta, left out).
    if (i % 4 == 0 || i % 4 == 2) expected.push_back(name);
    if (i) list_ += ";";
    list_ += name;
  }
  // Comparing lowercase copies puts "PC1999" after "pc1998", matching the library's order without
  // regard to case.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return AsciiLowerCopy(a) < AsciiLowerCopy(b);
  });
  std::string joined;
  for (const std::string& name : expected) joined += (joined.empty() ? "" : ";") + name;
  EXPECT_EQ(ask([](QueryCriteria& q) { q.c(40) = "office*"; }), joined);
}

TEST_F(QueryLibraryTest, NeedsInitialising) {
  // After cleanup, a query fails, and initialising with a null folder returns -1. A later
  // initialise with the folder works again, and TearDown's second cleanup follows it.
  OstrelQueryCleanup();
  Bytes record = EncodeQuery(QueryCriteria{}).value();
  EXPECT_EQ(ask(record), "NULL");
  EXPECT_EQ(OstrelQueryInitialize(nullptr), -1);
  ASSERT_EQ(OstrelQueryInitialize(dir_.c_str()), 0);
  EXPECT_EQ(ask(record), "alpha;Beta;gamma");
}

}  // namespace
}  // namespace ostrel
