// The machine report: what a console uploads about its own machine, what the
// server stores as the machine's database file and hands back on request.
//
// Layout (little-endian, packed; str = u16 length + bytes, no terminator):
//   u16 block count (2), u16 H, hardware block (H bytes),
//   u16 S, software block (S bytes: u16 name count, that many str).
// The hardware block, in order: processor type, speed, vendor (str), processor
// count (u16), memory in MB (f32, raw bytes), operating-system name (str),
// major, minor and build number (u32), additional information, product id,
// product key, registered organisation, registered owner, IP address, system
// name, user name (str), u8 drive count and drives, u8 printer count and
// printers, up time (str), u8 device-class count and classes.
//
// This module owns the record, its writer (BuildReport, which also keeps the
// report inside its 16-bit sizes) and its bounded readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/codes.h"

namespace ostrel {

struct DriveDetails {
  std::string root;
  float totalSpace = 0;  // GB
  float freeSpace = 0;   // GB
  std::string driveType;  // "Hard Drive", "Floppy Drive", "CD-ROM Drive", ...
};

struct PrinterDetails {
  std::string name;
  std::string path;
  std::uint8_t flag = 0;
  std::string type;    // "Local" or "Network"
  std::string status;
};

struct DeviceDetails {
  std::string friendlyName;
  std::string description;
  std::string manufacturer;
  std::uint32_t hidden = 0;
  std::uint32_t secondValue = 0;  // passed on unchanged
};

struct DeviceClass {
  std::string className;
  std::vector<DeviceDetails> devices;
};

struct SoftwareInfo {
  std::string name;
  // Installed only as another package's dependency: the first to go when the
  // report would not fit. Not on the wire (read back as false).
  bool automatic = false;
};

// The hardware block (fields 3-26 of the report), in report order.
struct MachineInfoRecord {
  std::string processorType;
  std::string processorSpeed;
  std::string processorVendor;
  std::uint32_t processorCount = 0;  // the low 16 bits travel
  float memory = 0;                  // MB
  std::string osName;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::string additionalInfo;
  std::string productId;
  std::string productKey;
  std::string registeredOrganisation;
  std::string registeredOwner;
  std::string ipAddress;
  std::string systemName;
  std::string userName;
  std::vector<DriveDetails> drives;
  std::vector<PrinterDetails> printers;
  std::string upTime;
  std::vector<DeviceClass> deviceClasses;
};

struct MachineReport {
  MachineInfoRecord hardware;
  std::vector<SoftwareInfo> software;
};

// The largest report: its length is stored and sent in 16 bits.
inline constexpr std::size_t MAX_REPORT_SIZE = 0xFFFF;
// The largest list behind a u8 count.
inline constexpr std::size_t MAX_U8_LIST = 0xFF;

// Byte counts as they would be written (64-bit: they may pass the limits).
std::uint64_t GetHardwareBlockLength(const MachineInfoRecord& hw);
std::uint64_t GetSoftwareBlockLength(const std::vector<SoftwareInfo>& software);

// Called with one line when BuildReport had to leave something out.
using ReportLog = std::function<void(const std::string&)>;

// Trims the report until it can be written: every u8 list to 255 entries,
// every text to 65535 bytes, then, while the whole report would pass 65535
// bytes, software names (automatically installed ones first, each group from
// the end), then devices, printers and drives from the end, then texts.
// Returns what was left out as one line, or "" when nothing was.
std::string FitReport(MachineReport& report);

// The report's bytes. Never fails: whatever does not fit is left out (see
// FitReport) and described once through `log`.
Bytes BuildReport(const MachineReport& report, const ReportLog& log = {});

// ---- Reading -----------------------------------------------------------------
// Every reader stays inside the bytes it is given: a field that would run past
// them is a failure, never a read beyond the end.

// The report's blocks as far as its bytes go, each a view into `report`.
// When the report ends inside a block, that block is the last one listed, cut
// where the bytes end, and `complete` is false; a block whose length word is
// missing is not listed. Bytes after the last block are ignored.
struct ReportBlocks {
  std::vector<ByteView> blocks;
  bool complete = true;
  std::size_t wholeBlocks = 0;  // the listed blocks that are there whole
  bool whole(std::size_t i) const { return i < wholeBlocks; }
};
ReportBlocks SplitReportPrefix(ByteView report);

// The report's blocks, each a view into `report`. None when the block count or
// a block's length runs past the end. Bytes after the last block are ignored.
std::optional<std::vector<ByteView>> SplitReportBlocks(ByteView report);

// The hardware block into a record; none when the block ends before its last
// field. Bytes after the last field are ignored.
std::optional<MachineInfoRecord> ParseHardwareBlock(ByteView block);
// The software block: u16 count, then that many names.
std::optional<std::vector<SoftwareInfo>> ParseSoftwareBlock(ByteView block);

// A whole report (from its block count on). Needs the two blocks; blocks
// after the second are ignored.
std::optional<MachineReport> ParseReport(ByteView report);

// Item ids for the server's single-item reads of a stored report's hardware
// block (these values are the server's own; they travel nowhere).
inline constexpr std::uint16_t INFO_SYSTEM_NAME = 0x5001;
inline constexpr std::uint16_t INFO_OS_NAME = 0x5002;
inline constexpr std::uint16_t INFO_IP_ADDRESS = 0x5003;

// Walks the hardware block only as far as the item. None when the id is
// none of the three or the block ends before the item; what follows the item
// is not looked at.
std::optional<std::string> FindHardwareItem(ByteView hardwareBlock, std::uint16_t item);

}  // namespace ostrel
