// The local machine probe on fixture trees: processor, memory, system,
// drives, devices, software, and the pieces that need no tree.
#include "outside/hardware/hardware.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ostrel::hardware {
namespace {

// Roots of the two trees under the test data folder. Every probe call below takes a root and is
// expected to read its files beneath it. machine2 lacks several things machine1 has: the tests
// expect no memory figure, no packages and no default route from it.
const std::string kMachine1 = std::string(OSTREL_TEST_DATA) + "/machine1";
const std::string kMachine2 = std::string(OSTREL_TEST_DATA) + "/machine2";

// A scratch tree for cases that need one small file.
class TempTree {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so root_ receives the
  // name it actually made; tmpl.data() is writable here because std::string gives a non-const
  // data() since C++17.
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-probe-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  ~TempTree() { std::filesystem::remove_all(root_); }
  // The path is appended to the root as text, so it must begin with '/': "/proc/cpuinfo" lands at
  // root + "/proc/cpuinfo". Missing folders are made first. The temporary ofstream is closed at
  // the end of the statement, so the file is complete before a probe reads it.
  void write(const std::string& path, const std::string& text) {
    std::filesystem::path p = root_ + path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// On machine1 the speed comes from cpufreq's rated figure rather than the current one. The ARM
// tree yields empty vendor and speed, not guessed values, while its processor count is still read.
TEST(Probe, ProcessorFromCpuinfoAndCpufreq) {
  ProcessorDetails p = GetProcessorDetails(kMachine1);
  EXPECT_EQ(p.type, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
  EXPECT_EQ(p.vendor, "GenuineIntel");
  EXPECT_EQ(p.speed, "3400 MHz");  // cpufreq's rated speed wins over the current one
  EXPECT_EQ(p.count, 2u);

  ProcessorDetails arm = GetProcessorDetails(kMachine2);
  EXPECT_EQ(arm.type, "ARMv7 Processor rev 4 (v7l)");
  EXPECT_EQ(arm.vendor, "");
  EXPECT_EQ(arm.speed, "");
  EXPECT_EQ(arm.count, 2u);
}

TEST(Probe, SpeedFromCpuinfoIsRounded) {
  TempTree t;
  t.write("/proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2394.554\n\nprocessor\t: 1\ncpu MHz\t\t: 800.000\n");
  EXPECT_EQ(GetProcessorDetails(t.root()).speed, "2395 MHz");
}

// The memory figure is the fixture's total divided by 1024: 8046852 / 1024 ≈ 7858.25. Up time pads
// each number to at least two places, so 1 day shows as " 1 Days". In the last case 59 leftover
// seconds are dropped, not rounded up, and 123 days is not cut to two digits.
TEST(Probe, MemoryAndUpTime) {
  EXPECT_FLOAT_EQ(GetMemoryDetails(kMachine1), 8046852.0f / 1024.0f);
  EXPECT_EQ(GetMemoryDetails(kMachine2), 0.0f);  // no meminfo in a fixture: nothing made up
  EXPECT_EQ(GetSystemUpTime(kMachine1), " 1 Days,  2 Hours,  3 Minutes");
  EXPECT_EQ(GetSystemUpTime(kMachine2), " 0 Days,  0 Hours,  0 Minutes");
  EXPECT_EQ(FormatUpTime(123ull * 86400 + 10 * 3600 + 59 * 60 + 59), "123 Days, 10 Hours, 59 Minutes");
}

// The three version numbers are the parts of the kernel release: 6.1.0-18-amd64 gives 6, 1, 0, and
// 6.6.7-0-lts gives build 7. additionalInfo joins the distribution's version text with the kernel
// release. A root that does not exist still gives the name "Linux" with zero numbers.
TEST(Probe, OperatingSystem) {
  WindowsDetails os = GetWindowsDetails(kMachine1);
  EXPECT_EQ(os.name, "Debian GNU/Linux");
  EXPECT_EQ(os.majorVersion, 6u);
  EXPECT_EQ(os.minorVersion, 1u);
  EXPECT_EQ(os.buildNumber, 0u);
  EXPECT_EQ(os.additionalInfo, "12 (bookworm), kernel 6.1.0-18-amd64");

  WindowsDetails alpine = GetWindowsDetails(kMachine2);
  EXPECT_EQ(alpine.name, "Alpine Linux");
  EXPECT_EQ(alpine.buildNumber, 7u);
  EXPECT_EQ(alpine.additionalInfo, "3.19.1, kernel 6.6.7-0-lts");

  WindowsDetails nothing = GetWindowsDetails("/nonexistent-root");
  EXPECT_EQ(nothing.name, "Linux");
  EXPECT_EQ(nothing.majorVersion, 0u);
  EXPECT_EQ(nothing.additionalInfo, "");
}

// The expected order lists mounted drives first and unmounted floppy and optical devices after
// them. The mount point with a space in its name must come through whole. Pseudo file systems must
// produce no entry at all.
TEST(Probe, DrivesByTypeWithPseudoFileSystemsSkipped) {
  std::vector<DriveDetails> drives = GetDriveDetails(kMachine1);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& d : drives) got.emplace_back(d.root, d.driveType);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/", "Hard Drive"},
      {"/home space", "Hard Drive"},
      {"/media/usb", "Removable Disk"},
      {"/mnt/nfs", "Network Drive"},
      {"/mnt/smb", "Network Drive"},
      {"/media/cdrom", "CD-ROM Drive"},
      // not mounted, but drives all the same
      {"/dev/fd0", "Floppy Drive"},
      {"/dev/sr1", "CD-ROM Drive"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_GT(drives[0].totalSpace, 0.0f);  // statvfs of the fixture's own folder
  // The last entry is an unmounted device, so it has no space figure.
  EXPECT_EQ(drives.back().totalSpace, 0.0f);
}

// Classes are expected in this fixed order. friendlyName holds a different kind of name per bus:
// the PCI address here, the USB port "1-1", an interface name for Net, an input node for Mouse.
TEST(Probe, DevicesGroupedInClasses) {
  std::vector<DeviceClass> classes = GetDevicesDetails(kMachine1);
  std::vector<std::string> names;
  for (const auto& c : classes) names.push_back(c.className);
  EXPECT_EQ(names, (std::vector<std::string>{"Display", "Media", "USB", "Net", "FloppyDisk", "DiskDrive", "CDROM",
                                             "Keyboard", "Mouse", "HIDClass"}));
  // Throwing on a missing class ends the test with the class named, instead of a reference to
  // nothing. Likewise, devices.at(0) throws on an empty class.
  auto find = [&](const std::string& name) -> const DeviceClass& {
    for (const auto& c : classes)
      if (c.className == name) return c;
    throw std::runtime_error("no class " + name);
  };
  const DeviceDetails& gpu = find("Display").devices.at(0);
  EXPECT_EQ(gpu.description, "UHD Graphics 620");
  EXPECT_EQ(gpu.manufacturer, "Intel Corporation");
  EXPECT_EQ(gpu.friendlyName, "0000:00:02.0");
  EXPECT_EQ(gpu.secondValue, 0x80865917u);

  // An unnamed PCI function takes its subclass's name; the sound card joins it.
  const DeviceClass& media = find("Media");
  // ASSERT rather than EXPECT, so the indexing below never runs on a shorter list.
  ASSERT_EQ(media.devices.size(), 2u);
  EXPECT_EQ(media.devices[0].description, "Audio device");
  EXPECT_EQ(media.devices[1].description, "PCH");

  const DeviceDetails& usb = find("USB").devices.at(0);
  EXPECT_EQ(usb.description, "USB Receiver");
  EXPECT_EQ(usb.manufacturer, "Logitech");
  EXPECT_EQ(usb.friendlyName, "1-1");
  EXPECT_EQ(find("USB").devices.size(), 1u);  // no root hub, no interface

  const DeviceClass& net = find("Net");
  ASSERT_EQ(net.devices.size(), 2u);  // lo is not a device
  // The bridge comes first and is the only one marked hidden.
  EXPECT_EQ(net.devices[0].friendlyName, "br0");
  EXPECT_EQ(net.devices[0].hidden, 1u);
  EXPECT_EQ(net.devices[1].description, "Network adapter (e1000e)");
  EXPECT_EQ(net.devices[1].hidden, 0u);

  const DeviceClass& disks = find("DiskDrive");
  ASSERT_EQ(disks.devices.size(), 2u);  // loop0 is left out
  EXPECT_EQ(disks.devices[0].description, "Samsung SSD 860");
  EXPECT_EQ(disks.devices[0].manufacturer, "ATA");
  EXPECT_EQ(find("Keyboard").devices.at(0).description, "AT Translated Set 2 keyboard");
  EXPECT_EQ(find("Mouse").devices.at(0).friendlyName, "input1");
}

// The expected names are in alphabetical order. Only libfoo1 is marked as installed automatically.
// The streamed name labels any failing package.
TEST(Probe, SoftwareIsTheInstalledPackages) {
  std::vector<SoftwareInfo> sw = GetSoftwareInfo(kMachine1);
  std::vector<std::string> names;
  for (const auto& s : sw) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "libc6", "libfoo1", "vim"}));
  for (const auto& s : sw) EXPECT_EQ(s.automatic, s.name == "libfoo1") << s.name;
  EXPECT_TRUE(GetSoftwareInfo(kMachine2).empty());
}

TEST(Probe, DefaultRouteInterface) {
  EXPECT_EQ(DefaultRouteInterface(kMachine1), "eth0");
  // machine2 has no default route, so the answer is empty, not an error.
  EXPECT_EQ(DefaultRouteInterface(kMachine2), "");
}

TEST(Probe, IpAddressToTheServerIsTheLoopbackSource) {
  const std::uint32_t loopback = htonl(0x7F000001);
  EXPECT_EQ(GetIpAddress("/nonexistent-root", loopback), "127.0.0.1");
}

// Each case builds a printer record (name, a flag, two URIs, a number and a state) and the report
// expected from it. The state "3" gives Idle, "4" Printing, "5" Stopped, and empty gives Unknown.
// usb: and parallel: URIs are Local, socket:, ipp: and smb: are Network. When the first URI is
// empty, the second becomes the path. The flag follows the record's boolean in every case shown.
TEST(Probe, PrintersFromCupsDestinations) {
  struct Case {
    CupsPrinter in;
    const char* type;
    const char* path;
    const char* status;
    std::uint8_t flag;
  };
  const Case cases[] = {
      {{"laser", true, "usb://HP/LaserJet?serial=1", "", "8392772", "3"}, "Local", "usb://HP/LaserJet?serial=1", "Idle", 1},
      {{"office", false, "socket://10.0.0.9:9100", "", "4", "4"}, "Network", "socket://10.0.0.9:9100", "Printing", 0},
      {{"remote", false, "", "ipp://srv:631/printers/q", "2", "5"}, "Network", "ipp://srv:631/printers/q", "Stopped", 0},
      // credentials in a device URI never reach the report
      {{"share", false, "smb://ann:secret@fs/q", "", "4", "3"}, "Network", "smb://fs/q", "Idle", 0},
      {{"odd", false, "parallel:/dev/lp0", "", "", ""}, "Local", "parallel:/dev/lp0", "Unknown", 0},
  };
  for (const Case& c : cases) {
    PrinterDetails p = PrinterFromCups(c.in);
    EXPECT_EQ(p.name, c.in.name);
    EXPECT_EQ(p.type, c.type) << c.in.name;
    EXPECT_EQ(p.path, c.path) << c.in.name;
    EXPECT_EQ(p.status, c.status) << c.in.name;
    EXPECT_EQ(p.flag, c.flag) << c.in.name;
  }
}

// An empty tree gives empty results, with no exception. Unlike machine2, whose up time still
// formats as zeros, the up time here is an empty string.
TEST(Probe, AnEmptyTreeGivesEmptyValues) {
  TempTree t;
  EXPECT_EQ(GetProcessorDetails(t.root()).count, 0u);
  EXPECT_TRUE(GetDriveDetails(t.root()).empty());
  EXPECT_TRUE(GetDevicesDetails(t.root()).empty());
  EXPECT_TRUE(GetSoftwareInfo(t.root()).empty());
  EXPECT_EQ(GetSystemUpTime(t.root()), "");
}

}  // namespace
}  // namespace ostrel::hardware
