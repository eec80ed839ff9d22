// The machine report: golden bytes written by hand from the layout, bounded
// reading of every truncation, the server's item walk, and the size budget.
#include "protocol/machinereport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "golden.h"

namespace ostrel {
namespace {

// One drive, no printers, two device classes (one of them empty), two names.
const char* kGoldenHex =
    "02 00  88 00"                        // block count 2, H = 136
    " 03 00 78 38 36"                     // processor type "x86"
    " 05 00 32 20 4D 48 7A"               // speed "2 MHz"
    " 03 00 41 4D 44"                     // vendor "AMD"
    " 04 00"                              // processor count 4
    " 00 00 00 44"                        // memory 512.0f
    " 05 00 4C 69 6E 75 78"               // "Linux"
    " 06 00 00 00  01 00 00 00  02 01 00 00"  // 6, 1, 258
    " 02 00 31 32"                        // additional information "12"
    " 00 00  00 00  00 00  00 00"         // product id, key, organisation, owner
    " 08 00 31 30 2E 30 2E 30 2E 37"      // "10.0.0.7"
    " 04 00 70 63 30 31"                  // system name "pc01"
    " 03 00 61 6E 6E"                     // user "ann"
    " 01"                                 // one drive
    " 01 00 2F  00 00 C0 3F  00 00 80 3E" // "/", 1.5 GB, 0.25 GB
    " 0A 00 48 61 72 64 20 44 72 69 76 65"  // "Hard Drive"
    " 00"                                 // no printers
    " 02 00 75 70"                        // up time "up"
    " 02"                                 // two classes
    " 03 00 4E 65 74  01"                 // "Net", one device:
    " 03 00 65 74 68"                     //   description "eth"
    " 02 00 65 30"                        //   friendly name "e0"
    " 00 00"                              //   manufacturer ""
    " 01 00 00 00  78 56 34 12"           //   hidden 1, second value 0x12345678
    " 03 00 55 53 42  00"                 // "USB", no devices
    " 0C 00  02 00"                       // S = 12, two names
    " 03 00 76 69 6D  03 00 7A 73 68";    // "vim", "zsh"

MachineReport GoldenRecord() {
  MachineReport r;
  auto& hw = r.hardware;
  hw.processorType = "x86";
  hw.processorSpeed = "2 MHz";
  hw.processorVendor = "AMD";
  hw.processorCount = 4;
  hw.memory = 512.0f;
  hw.osName = "Linux";
  hw.majorVersion = 6;
  hw.minorVersion = 1;
  hw.buildNumber = 258;
  hw.additionalInfo = "12";
  hw.ipAddress = "10.0.0.7";
  hw.systemName = "pc01";
  hw.userName = "ann";
  hw.drives = {{"/", 1.5f, 0.25f, "Hard Drive"}};
  hw.upTime = "up";
  hw.deviceClasses = {{"Net", {{"e0", "eth", "", 1, 0x12345678}}}, {"USB", {}}};
  r.software = {{"vim", false}, {"zsh", true}};
  return r;
}

Bytes Copy(ByteView v) { return Bytes(v.begin(), v.end()); }

TEST(MachineReport, GoldenBytes) {
  const Bytes golden = Hex(kGoldenHex);
  ASSERT_EQ(golden.size(), 154u);  // 6 + H (136) + S (12)
  EXPECT_EQ(BuildReport(GoldenRecord()), golden);
}

TEST(MachineReport, EmptyReportIs55Bytes) {
  Bytes expected = Hex("02 00 2F 00");
  expected.resize(4 + 47, 0);
  for (auto b : Hex("02 00 00 00")) expected.push_back(b);
  EXPECT_EQ(BuildReport(MachineReport{}), expected);
}

TEST(MachineReport, ParsesGoldenBackIntoTheRecord) {
  auto parsed = ParseReport(Hex(kGoldenHex));
  ASSERT_TRUE(parsed);
  const auto& hw = parsed->hardware;
  EXPECT_EQ(hw.processorSpeed, "2 MHz");
  EXPECT_EQ(hw.processorCount, 4u);
  EXPECT_EQ(hw.memory, 512.0f);
  EXPECT_EQ(hw.buildNumber, 258u);
  EXPECT_EQ(hw.userName, "ann");
  ASSERT_EQ(hw.drives.size(), 1u);
  EXPECT_EQ(hw.drives[0].totalSpace, 1.5f);
  EXPECT_EQ(hw.drives[0].freeSpace, 0.25f);
  EXPECT_EQ(hw.drives[0].driveType, "Hard Drive");
  EXPECT_TRUE(hw.printers.empty());
  EXPECT_EQ(hw.upTime, "up");
  ASSERT_EQ(hw.deviceClasses.size(), 2u);
  ASSERT_EQ(hw.deviceClasses[0].devices.size(), 1u);
  const auto& dev = hw.deviceClasses[0].devices[0];
  EXPECT_EQ(dev.description, "eth");
  EXPECT_EQ(dev.friendlyName, "e0");
  EXPECT_EQ(dev.hidden, 1u);
  EXPECT_EQ(dev.secondValue, 0x12345678u);
  EXPECT_EQ(hw.deviceClasses[1].className, "USB");
  EXPECT_TRUE(hw.deviceClasses[1].devices.empty());
  ASSERT_EQ(parsed->software.size(), 2u);
  EXPECT_EQ(parsed->software[1].name, "zsh");
  // Everything read back writes the same bytes again.
  EXPECT_EQ(BuildReport(*parsed), Hex(kGoldenHex));
}

TEST(MachineReport, ProcessorCountTravelsAsItsLow16Bits) {
  MachineReport r;
  r.hardware.processorCount = 0x10003;
  Bytes b = BuildReport(r);
  EXPECT_EQ(b[4 + 6], 0x03);
  EXPECT_EQ(b[4 + 7], 0x00);
}

// Each prefix is copied into a buffer of exactly its size, so that a read
// past the end is caught by the address sanitizer, not just by a result.
TEST(MachineReport, EveryPrefixOfTheHardwareBlockFails) {
  const Bytes golden = Hex(kGoldenHex);
  const ByteView block = ByteView(golden).subspan(4, 136);
  ASSERT_TRUE(ParseHardwareBlock(block));
  for (std::size_t n = 0; n < block.size(); ++n) {
    Bytes cut = Copy(block.first(n));
    EXPECT_FALSE(ParseHardwareBlock(cut)) << "prefix " << n;
  }
}

// What the server reads of a stored report: the blocks as far as they go and
// the three items of the first.
void ReadItems(ByteView report) {
  ReportBlocks split = SplitReportPrefix(report);
  if (split.blocks.empty()) return;
  for (std::uint16_t item : {INFO_SYSTEM_NAME, INFO_OS_NAME, INFO_IP_ADDRESS}) (void)FindHardwareItem(split.blocks[0], item);
}

TEST(MachineReport, EveryPrefixOfTheReportFails) {
  const Bytes golden = Hex(kGoldenHex);
  for (std::size_t n = 0; n < golden.size(); ++n) {
    Bytes cut = Copy(ByteView(golden).first(n));
    EXPECT_FALSE(ParseReport(cut)) << "prefix " << n;
    ReadItems(cut);  // must stay inside the buffer as well
  }
}

// Every byte of the golden report set to 0x00 and to 0xFF in turn: counts and
// lengths that lie must be caught by the bounds, never by a crash.
TEST(MachineReport, DamagedBytesNeverReadOutside) {
  const Bytes golden = Hex(kGoldenHex);
  for (std::size_t i = 0; i < golden.size(); ++i) {
    for (std::uint8_t v : {0x00, 0xFF}) {
      Bytes damaged = golden;
      damaged[i] = v;
      if (auto r = ParseReport(damaged)) {
        EXPECT_LE(BuildReport(*r).size(), MAX_REPORT_SIZE);
      }
      ReadItems(damaged);
    }
  }
}

TEST(MachineReport, SoftwareBlockRefusesCountsItCannotHold) {
  EXPECT_FALSE(ParseSoftwareBlock(Hex("FF FF")));
  EXPECT_FALSE(ParseSoftwareBlock(Hex("02 00 01 00 41")));
  EXPECT_FALSE(ParseSoftwareBlock(Hex("02 00 01 00 41 05 00 41")));
  auto none = ParseSoftwareBlock(Hex("00 00"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(MachineReport, BlocksAreSplitByTheirLengths) {
  auto blocks = SplitReportBlocks(Hex("00 00"));
  ASSERT_TRUE(blocks);
  EXPECT_TRUE(blocks->empty());
  blocks = SplitReportBlocks(Hex("03 00  01 00 AA  00 00  02 00 BB CC"));
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 3u);
  EXPECT_EQ((*blocks)[2].size(), 2u);
  EXPECT_FALSE(SplitReportBlocks(Hex("02 00 01 00 AA 05 00 BB")));
  EXPECT_FALSE(ParseReport(Hex("01 00 00 00")));  // a hardware block alone is no whole report

  // As far as the bytes go: the cut block is listed with what there is of it.
  ReportBlocks cut = SplitReportPrefix(Hex("02 00 01 00 AA 05 00 BB"));
  EXPECT_FALSE(cut.complete);
  ASSERT_EQ(cut.blocks.size(), 2u);
  EXPECT_TRUE(cut.whole(0));
  EXPECT_FALSE(cut.whole(1));
  EXPECT_EQ(cut.blocks[1].size(), 1u);
  cut = SplitReportPrefix(Hex("02 00 01 00 AA 05"));  // the second length word itself is cut
  EXPECT_EQ(cut.blocks.size(), 1u);
  EXPECT_FALSE(cut.complete);
  EXPECT_TRUE(cut.whole(0));
}

TEST(MachineReport, ServerItemsComeFromTheHardwareWalk) {
  const Bytes golden = Hex(kGoldenHex);
  auto blocks = SplitReportBlocks(golden);
  ASSERT_TRUE(blocks && blocks->size() == 2);
  EXPECT_EQ(FindHardwareItem((*blocks)[0], INFO_SYSTEM_NAME), "pc01");
  EXPECT_EQ(FindHardwareItem((*blocks)[0], INFO_OS_NAME), "Linux");
  EXPECT_EQ(FindHardwareItem((*blocks)[0], INFO_IP_ADDRESS), "10.0.0.7");

  const ByteView block = ByteView(golden).subspan(4, 136);
  EXPECT_FALSE(FindHardwareItem(block, 0x5004));
  // Offsets inside the block where each item ends: os 30, ip 64, name 70.
  struct Case {
    std::uint16_t item;
    std::size_t end;
  };
  for (Case c : {Case{INFO_OS_NAME, 30}, Case{INFO_IP_ADDRESS, 64}, Case{INFO_SYSTEM_NAME, 70}}) {
    Bytes upTo = Copy(block.first(c.end));
    EXPECT_TRUE(FindHardwareItem(upTo, c.item)) << std::hex << c.item;
    Bytes shortOne = Copy(block.first(c.end - 1));
    EXPECT_FALSE(FindHardwareItem(shortOne, c.item)) << std::hex << c.item;
  }
  // What follows the system name is not looked at.
  Bytes damaged = Copy(block);
  damaged[70] = 0xFF;
  EXPECT_EQ(FindHardwareItem(damaged, INFO_SYSTEM_NAME), "pc01");
}

// ---- Budget ------------------------------------------------------------------

struct Logged {
  std::vector<std::string> lines;
  ReportLog sink() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

// Writing then reading back must give consistent counts and lengths.
MachineReport RoundTrip(const Bytes& b) {
  EXPECT_LE(b.size(), MAX_REPORT_SIZE);
  auto blocks = SplitReportBlocks(b);
  EXPECT_TRUE(blocks && blocks->size() == 2);
  if (blocks && blocks->size() == 2) {
    EXPECT_EQ(b.size(), 6 + (*blocks)[0].size() + (*blocks)[1].size());
  }
  auto parsed = ParseReport(b);
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : MachineReport{};
}

TEST(MachineReportBudget, NothingIsLoggedWhenTheReportFits) {
  Logged log;
  BuildReport(GoldenRecord(), log.sink());
  EXPECT_TRUE(log.lines.empty());
}

TEST(MachineReportBudget, AutomaticPackagesGoFirstThenFromTheEnd) {
  MachineReport r;
  char name[32];
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(name, sizeof name, "package-name-%04d", i);  // 19 bytes each on the wire
    r.software.push_back({name, i % 2 == 1});
  }
  Logged log;
  MachineReport back = RoundTrip(BuildReport(r, log.sink()));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("of 5000 software names"), std::string::npos) << log.lines[0];
  // (65535 - 6 - 47 - 2) / 19 = 3446 names fit: all 2500 manual ones, then
  // the first 946 automatic ones, in their order.
  ASSERT_EQ(back.software.size(), 3446u);
  std::size_t manual = 0;
  for (const auto& s : back.software) manual += (s.name.back() - '0') % 2 == 0;
  EXPECT_EQ(manual, 2500u);
  EXPECT_EQ(back.software.front().name, "package-name-0000");
  EXPECT_EQ(back.software.back().name, "package-name-4998");
  EXPECT_EQ(back.software[1].name, "package-name-0001");
}

TEST(MachineReportBudget, ManualPackagesAreDroppedFromTheEndWhenNeeded) {
  MachineReport r;
  for (int i = 0; i < 4000; ++i) {
    std::string name = "p";
    r.software.push_back({(name += std::to_string(100000 + i)) += "-long-name", false});
  }
  MachineReport back = RoundTrip(BuildReport(r));
  ASSERT_FALSE(back.software.empty());
  for (std::size_t i = 0; i < back.software.size(); ++i) EXPECT_EQ(back.software[i].name, r.software[i].name);
}

TEST(MachineReportBudget, ByteCountsAreCappedAt255) {
  MachineReport r;
  r.hardware.drives.assign(300, {"/m", 1, 1, "Hard Drive"});
  r.hardware.printers.assign(256, {"lp", "usb://x", 1, "Local", "Idle"});
  r.hardware.deviceClasses.assign(1, {"Net", std::vector<DeviceDetails>(400, {"f", "d", "m", 0, 0})});
  Logged log;
  MachineReport back = RoundTrip(BuildReport(r, log.sink()));
  EXPECT_EQ(back.hardware.drives.size(), 255u);
  EXPECT_EQ(back.hardware.printers.size(), 255u);
  EXPECT_EQ(back.hardware.deviceClasses[0].devices.size(), 255u);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(MachineReportBudget, AnOversizedHardwareBlockStillGivesAValidReport) {
  MachineReport r;
  r.hardware.additionalInfo.assign(70000, 'a');
  r.hardware.systemName = "pc01";
  DeviceClass big{"Net", std::vector<DeviceDetails>(255, {std::string(300, 'f'), "d", "m", 0, 0})};
  r.hardware.deviceClasses.assign(255, big);
  r.software = {{"vim", false}};
  Logged log;
  MachineReport back = RoundTrip(BuildReport(r, log.sink()));
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(back.hardware.systemName, "pc01");
  EXPECT_LT(back.hardware.additionalInfo.size(), 70000u);
}

}  // namespace
}  // namespace ostrel
