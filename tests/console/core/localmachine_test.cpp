// The report of this machine: the probe's values in the record, texts in the
// wire's code page, and a large package list kept inside the report's limit.
#include "console/core/localmachine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

const std::string kMachine1 = std::string(HARDWARE_DATA) + "/machine1";

TEST(LocalMachineInfo, RecordFromTheFixtureMachine) {
  LocalMachineInfo info({kMachine1, std::nullopt});
  const MachineInfoRecord& hw = info.GetRecord().hardware;
  EXPECT_EQ(hw.processorSpeed, "3400 MHz");
  EXPECT_EQ(hw.processorCount, 2u);
  EXPECT_EQ(hw.osName, "Debian GNU/Linux");
  EXPECT_EQ(hw.majorVersion, 6u);
  EXPECT_EQ(hw.upTime, " 1 Days,  2 Hours,  3 Minutes");
  // Nothing stands in for fields that mean nothing here.
  EXPECT_EQ(hw.productId, "");
  EXPECT_EQ(hw.productKey, "");
  EXPECT_EQ(hw.registeredOrganisation, "");
  EXPECT_EQ(hw.registeredOwner, "");
  EXPECT_EQ(info.GetRecord().software.size(), 4u);

  EXPECT_EQ(info.GetReportLength(), 0);
  info.BuildReport();
  auto back = ParseReport(info.GetReport());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hardware.osName, "Debian GNU/Linux");
  EXPECT_EQ(back->hardware.drives.size(), hw.drives.size());
  EXPECT_EQ(info.GetReportLength(), info.GetReport().size());
  info.FreeReport();
  EXPECT_EQ(info.GetReportLength(), 0);
}

TEST(LocalMachineInfo, TextsGoOutInWindows1252) {
  EXPECT_EQ(ToWireText("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
  EXPECT_EQ(ToWireText("\xE6\x97\xA5\xE6\x9C\xAC-pc"), "?" "?-pc");
  EXPECT_EQ(ToWireText("plain"), "plain");
}

// 5000 installed packages, every second one pulled in automatically, and a
// few removed ones that must not count.
TEST(LocalMachineInfo, FiveThousandPackagesFitTheReport) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-lmi-XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  std::filesystem::create_directories(root + "/var/lib/dpkg");
  std::filesystem::create_directories(root + "/var/lib/apt");
  {
    std::ofstream status(root + "/var/lib/dpkg/status");
    std::ofstream states(root + "/var/lib/apt/extended_states");
    char name[40];
    for (int i = 0; i < 5000; ++i) {
      std::snprintf(name, sizeof name, "package-name-%04d", i);
      status << "Package: " << name << "\nStatus: install ok installed\nArchitecture: amd64\n\n";
      if (i % 2) states << "Package: " << name << "\nArchitecture: amd64\nAuto-Installed: 1\n\n";
    }
    for (int i = 0; i < 50; ++i) status << "Package: removed-" << i << "\nStatus: deinstall ok config-files\n\n";
  }
  LocalMachineInfo info({root, std::nullopt});
  std::filesystem::remove_all(root);
  ASSERT_EQ(info.GetRecord().software.size(), 5000u);

  std::vector<std::string> lines;
  info.BuildReport([&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_LE(info.GetReport().size(), MAX_REPORT_SIZE);
  auto back = ParseReport(info.GetReport());
  ASSERT_TRUE(back);
  std::size_t manual = 0;
  for (const auto& s : back->software) manual += (s.name.back() - '0') % 2 == 0;
  EXPECT_EQ(manual, 2500u);  // every package asked for by hand is still there
  EXPECT_GT(back->software.size(), 2500u);
}

}  // namespace
}  // namespace ostrel
