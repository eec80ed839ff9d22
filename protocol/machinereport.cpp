// The machine report: sizes, fitting, writing and bounded reading; see
// machinereport.h for the layout.
#include "protocol/machinereport.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ostrel {

namespace {

// ---- Sizes -------------------------------------------------------------------

std::uint64_t StrCost(const std::string& s) { return 2 + static_cast<std::uint64_t>(s.size()); }

// Each counted string costs its two length bytes plus its text, each f32 four bytes: root "C:\"
// and type "Fixed" give 5 + 4 + 4 + 7 = 20.
std::uint64_t DriveCost(const DriveDetails& d) { return StrCost(d.root) + 4 + 4 + StrCost(d.driveType); }

// The 1 is the printer's u8 flag between path and type.
std::uint64_t PrinterCost(const PrinterDetails& p) {
  return StrCost(p.name) + StrCost(p.path) + 1 + StrCost(p.type) + StrCost(p.status);
}

// Three counted texts, then the two u32 fields hidden and secondValue.
std::uint64_t DeviceCost(const DeviceDetails& d) {
  return StrCost(d.description) + StrCost(d.friendlyName) + StrCost(d.manufacturer) + 4 + 4;
}

// The 1 is the class's u8 device count, followed by its devices.
std::uint64_t ClassCost(const DeviceClass& c) {
  std::uint64_t n = StrCost(c.className) + 1;
  for (const auto& d : c.devices) n += DeviceCost(d);
  return n;
}

// The thirteen texts of the hardware block outside its lists, in report order.
template <typename Record>
auto TopTexts(Record& hw) {
  using Text = decltype(&hw.processorType);
  // Pointers, so the same list serves both measuring and cutting in place; a const record yields
  // pointers to const strings.
  return std::array<Text, 13>{&hw.processorType, &hw.processorSpeed, &hw.processorVendor, &hw.osName, &hw.additionalInfo,
          &hw.productId, &hw.productKey, &hw.registeredOrganisation, &hw.registeredOwner, &hw.ipAddress,
          &hw.systemName, &hw.userName, &hw.upTime};
}

// The block count, H and S around the two blocks.
constexpr std::uint64_t kFrame = 2 + 2 + 2;
// The software block when it holds no name.
constexpr std::uint64_t kEmptySoftware = 2;
// 2 + 4 + 12 + 3 = 21 bytes that every hardware block holds whatever its texts and lists.
constexpr std::uint64_t kHardwareFixed = 2 + 4 + 3 * 4 + 3;  // count, memory, versions, three u8 counts

}  // namespace

// The sum must match PutHardware byte for byte; BuildReport aborts when the written size differs.
std::uint64_t GetHardwareBlockLength(const MachineInfoRecord& hw) {
  std::uint64_t n = kHardwareFixed;
  for (const std::string* s : TopTexts(hw)) n += StrCost(*s);
  for (const auto& d : hw.drives) n += DriveCost(d);
  for (const auto& p : hw.printers) n += PrinterCost(p);
  for (const auto& c : hw.deviceClasses) n += ClassCost(c);
  return n;
}

// The 2 is the block's u16 name count.
std::uint64_t GetSoftwareBlockLength(const std::vector<SoftwareInfo>& software) {
  std::uint64_t n = 2;
  for (const auto& s : software) n += StrCost(s.name);
  return n;
}

// ---- Fitting -----------------------------------------------------------------

namespace {

// What FitReport left out, for its one log line.
struct Dropped {
  // One counter per kind; FitHardware, FitSoftware and the clamping add to them and Describe turns
  // them into text.
  std::size_t texts = 0, drives = 0, printers = 0, classes = 0, devices = 0, software = 0;
};

void CutText(std::string& s, std::size_t max, Dropped& out) {
  if (s.size() > max) {
    s.resize(max);
    ++out.texts;
  }
}

template <typename T>
void CapList(std::vector<T>& v, std::size_t& counter) {
  // The first MAX_U8_LIST entries are kept and the counter gains how many were removed.
  if (v.size() > MAX_U8_LIST) {
    counter += v.size() - MAX_U8_LIST;
    v.resize(MAX_U8_LIST);
  }
}

// Every count and length must fit its field before any size is worth checking.
void ClampToFields(MachineReport& r, Dropped& out) {
  auto& hw = r.hardware;
  for (std::string* s : TopTexts(hw)) CutText(*s, MAX_COUNTED, out);
  // Lists are capped before their entries' texts are cut, so texts of dropped entries are not also
  // counted as cut.
  CapList(hw.drives, out.drives);
  CapList(hw.printers, out.printers);
  CapList(hw.deviceClasses, out.classes);
  for (auto& d : hw.drives) {
    CutText(d.root, MAX_COUNTED, out);
    CutText(d.driveType, MAX_COUNTED, out);
  }
  for (auto& p : hw.printers)
    for (std::string* s : {&p.name, &p.path, &p.type, &p.status}) CutText(*s, MAX_COUNTED, out);
  for (auto& c : hw.deviceClasses) {
    CutText(c.className, MAX_COUNTED, out);
    CapList(c.devices, out.devices);
    for (auto& d : c.devices)
      for (std::string* s : {&d.friendlyName, &d.description, &d.manufacturer}) CutText(*s, MAX_COUNTED, out);
  }
  for (auto& s : r.software) CutText(s.name, MAX_COUNTED, out);
}

// Makes the hardware block fit beside an empty software block: long texts
// first, then devices, printers and drives from the end.
void FitHardware(MachineInfoRecord& hw, Dropped& out) {
  // The hardware block is fitted as if the software block were empty, so hardware always wins over
  // software names.
  const std::uint64_t room = MAX_REPORT_SIZE - kFrame - kEmptySoftware;
  std::uint64_t h = GetHardwareBlockLength(hw);
  if (h <= room) return;
  // With every list empty, thirteen texts of this size always fit.
  const std::size_t textCap = (room - kHardwareFixed) / 13 - 2;
  for (std::string* s : TopTexts(hw)) CutText(*s, textCap, out);
  h = GetHardwareBlockLength(hw);
  // h is kept by subtraction rather than recounted; the last class loses its devices one by one
  // and only goes itself once empty.
  while (h > room && !hw.deviceClasses.empty()) {
    DeviceClass& last = hw.deviceClasses.back();
    if (last.devices.empty()) {
      h -= ClassCost(last);
      hw.deviceClasses.pop_back();
      ++out.classes;
    } else {
      h -= DeviceCost(last.devices.back());
      last.devices.pop_back();
      ++out.devices;
    }
  }
  // The counter steps once per printer actually removed, because the increment runs only after a
  // pass of the body.
  for (; h > room && !hw.printers.empty(); ++out.printers) {
    h -= PrinterCost(hw.printers.back());
    hw.printers.pop_back();
  }
  for (; h > room && !hw.drives.empty(); ++out.drives) {
    h -= DriveCost(hw.drives.back());
    hw.drives.pop_back();
  }
}

// Drops software names until the block fits in `room` bytes: automatically
// installed packages first, then the others, each group from the end.
void FitSoftware(std::vector<SoftwareInfo>& software, std::uint64_t room, Dropped& out) {
  std::uint64_t s = GetSoftwareBlockLength(software);
  if (s <= room) return;
  // Marks first and compacts afterwards, so each drop costs no shifting; automatic names go first,
  // each pass walking from the end, and both passes stop as soon as s fits.
  std::vector<bool> keep(software.size(), true);
  for (bool automatic : {true, false}) {
    for (std::size_t i = software.size(); i-- > 0 && s > room;) {
      if (software[i].automatic != automatic) continue;
      keep[i] = false;
      s -= StrCost(software[i].name);
      ++out.software;
    }
  }
  // Moves the kept names down in their original order, then trims the tail.
  std::size_t next = 0;
  for (std::size_t i = 0; i < software.size(); ++i) {
    if (!keep[i]) continue;
    if (i != next) software[next] = std::move(software[i]);
    ++next;
  }
  software.resize(next);
}

// Lists kinds in a fixed order and skips any that dropped nothing; software shows the total before
// fitting, e.g. "3 of 40 software names".
std::string Describe(const Dropped& d, std::size_t softwareBefore) {
  std::string line;
  auto add = [&line](std::size_t n, const std::string& what) {
    if (n == 0) return;
    line += line.empty() ? "" : ", ";
    line += std::to_string(n) + " " + what;
  };
  if (d.software > 0)
    add(d.software, "of " + std::to_string(softwareBefore) + " software names");
  add(d.devices, "devices");
  add(d.classes, "device classes");
  add(d.printers, "printers");
  add(d.drives, "drives");
  add(d.texts, "texts cut short");
  // Empty when nothing was left out, which BuildReport takes as nothing to log.
  return line.empty() ? line : "Machine report too large: left out " + line;
}

}  // namespace

// Order matters: clamping first makes every count and length fit its field, hardware is then
// fitted alone, and software gets only the room the fitted hardware leaves.
std::string FitReport(MachineReport& report) {
  Dropped dropped;
  const std::size_t softwareBefore = report.software.size();
  ClampToFields(report, dropped);
  FitHardware(report.hardware, dropped);
  // FitHardware leaves the block at most MAX_REPORT_SIZE - kFrame - kEmptySoftware, so this
  // subtraction cannot wrap.
  const std::uint64_t room = MAX_REPORT_SIZE - kFrame - GetHardwareBlockLength(report.hardware);
  FitSoftware(report.software, room, dropped);
  return Describe(dropped, softwareBefore);
}

// ---- Writing -----------------------------------------------------------------

namespace {

// upTime is written after the printers, not with the other texts; the size functions only sum, so
// the order does not affect them.
void PutHardware(ByteWriter& w, const MachineInfoRecord& hw) {
  w.str16(hw.processorType).str16(hw.processorSpeed).str16(hw.processorVendor);
  w.u16(static_cast<std::uint16_t>(hw.processorCount)).f32(hw.memory);
  w.str16(hw.osName).u32(hw.majorVersion).u32(hw.minorVersion).u32(hw.buildNumber);
  w.str16(hw.additionalInfo).str16(hw.productId).str16(hw.productKey);
  w.str16(hw.registeredOrganisation).str16(hw.registeredOwner);
  w.str16(hw.ipAddress).str16(hw.systemName).str16(hw.userName);
  // The u8 and u16 casts here are exact only because FitReport capped every list and text first.
  w.u8(static_cast<std::uint8_t>(hw.drives.size()));
  for (const auto& d : hw.drives) w.str16(d.root).f32(d.totalSpace).f32(d.freeSpace).str16(d.driveType);
  w.u8(static_cast<std::uint8_t>(hw.printers.size()));
  for (const auto& p : hw.printers) w.str16(p.name).str16(p.path).u8(p.flag).str16(p.type).str16(p.status);
  w.str16(hw.upTime);
  w.u8(static_cast<std::uint8_t>(hw.deviceClasses.size()));
  for (const auto& c : hw.deviceClasses) {
    w.str16(c.className).u8(static_cast<std::uint8_t>(c.devices.size()));
    for (const auto& d : c.devices)
      w.str16(d.description).str16(d.friendlyName).str16(d.manufacturer).u32(d.hidden).u32(d.secondValue);
  }
}

}  // namespace

// Fits a copy, so the caller's report is unchanged; the note goes to log only when something was
// dropped and a log was given.
Bytes BuildReport(const MachineReport& report, const ReportLog& log) {
  MachineReport fitted = report;
  std::string note = FitReport(fitted);
  if (!note.empty() && log) log(note);

  const std::uint64_t h = GetHardwareBlockLength(fitted.hardware);
  const std::uint64_t s = GetSoftwareBlockLength(fitted.software);
  // The limit is exactly the computed size, so any byte beyond it makes the writer fail and trips
  // the check below.
  ByteWriter w(kFrame + h + s);
  // Block count 2, then H, the hardware block's length without its own length word.
  w.u16(2).u16(static_cast<std::uint16_t>(h));
  PutHardware(w, fitted.hardware);
  // S counts the software block's u16 name count as well as the names.
  w.u16(static_cast<std::uint16_t>(s)).u16(static_cast<std::uint16_t>(fitted.software.size()));
  for (const auto& sw : fitted.software) w.str16(sw.name);
  // FitReport made every count and length fit, and the sizes above count
  // exactly what PutHardware writes: anything else is a bug here.
  if (!w.ok() || w.size() != kFrame + h + s) std::abort();
  return w.take();
}

// ---- Reading -----------------------------------------------------------------

ReportBlocks SplitReportPrefix(ByteView report) {
  // A block whose bytes run short is still kept as the rest of the report, and splitting stops
  // there; a missing length word adds nothing. Count 2 with H = 10 but only 4 bytes left gives one
  // 4-byte block, wholeBlocks 0, complete false.
  ByteReader r(report);
  const std::uint16_t count = r.u16();
  ReportBlocks split;
  for (std::uint16_t i = 0; i < count && r.ok(); ++i) {
    const std::uint16_t length = r.u16();
    if (!r.ok()) break;
    const std::size_t at = r.position();
    ByteView block = r.raw(length);
    // After a failed raw the reader has not moved, so at still marks the start of the cut block.
    split.blocks.push_back(r.ok() ? block : report.subspan(at));
    if (r.ok()) ++split.wholeBlocks;
  }
  split.complete = r.ok();
  return split;
}

// Only a report whose every counted block is whole is split; blocks beyond the second are returned
// too.
std::optional<std::vector<ByteView>> SplitReportBlocks(ByteView report) {
  ReportBlocks split = SplitReportPrefix(report);
  if (!split.complete) return std::nullopt;
  return std::move(split.blocks);
}

namespace {

// The reader stops at its first failure, but the partly read entry is still pushed; callers that
// check ok() discard the whole result.
void ReadDrives(ByteReader& r, std::vector<DriveDetails>& out) {
  const std::uint8_t n = r.u8();
  for (std::uint8_t i = 0; i < n && r.ok(); ++i) {
    DriveDetails d;
    d.root = r.str16();
    d.totalSpace = r.f32();
    d.freeSpace = r.f32();
    d.driveType = r.str16();
    out.push_back(std::move(d));
  }
}

void ReadPrinters(ByteReader& r, std::vector<PrinterDetails>& out) {
  const std::uint8_t n = r.u8();
  for (std::uint8_t i = 0; i < n && r.ok(); ++i) {
    PrinterDetails p;
    p.name = r.str16();
    p.path = r.str16();
    p.flag = r.u8();
    p.type = r.str16();
    p.status = r.str16();
    out.push_back(std::move(p));
  }
}

void ReadDeviceClasses(ByteReader& r, std::vector<DeviceClass>& out) {
  const std::uint8_t n = r.u8();
  for (std::uint8_t i = 0; i < n && r.ok(); ++i) {
    DeviceClass c;
    c.className = r.str16();
    const std::uint8_t devices = r.u8();
    for (std::uint8_t j = 0; j < devices && r.ok(); ++j) {
      DeviceDetails d;
      d.description = r.str16();
      d.friendlyName = r.str16();
      d.manufacturer = r.str16();
      d.hidden = r.u32();
      d.secondValue = r.u32();
      c.devices.push_back(std::move(d));
    }
    out.push_back(std::move(c));
  }
}

}  // namespace

// Bytes after the device classes are not checked, so a longer block still parses.
std::optional<MachineInfoRecord> ParseHardwareBlock(ByteView block) {
  ByteReader r(block);
  MachineInfoRecord hw;
  hw.processorType = r.str16();
  hw.processorSpeed = r.str16();
  hw.processorVendor = r.str16();
  hw.processorCount = r.u16();
  hw.memory = r.f32();
  hw.osName = r.str16();
  hw.majorVersion = r.u32();
  hw.minorVersion = r.u32();
  hw.buildNumber = r.u32();
  hw.additionalInfo = r.str16();
  hw.productId = r.str16();
  hw.productKey = r.str16();
  hw.registeredOrganisation = r.str16();
  hw.registeredOwner = r.str16();
  hw.ipAddress = r.str16();
  hw.systemName = r.str16();
  hw.userName = r.str16();
  ReadDrives(r, hw.drives);
  ReadPrinters(r, hw.printers);
  hw.upTime = r.str16();
  ReadDeviceClasses(r, hw.deviceClasses);
  if (!r.ok()) return std::nullopt;
  return hw;
}

std::optional<std::vector<SoftwareInfo>> ParseSoftwareBlock(ByteView block) {
  ByteReader r(block);
  const std::uint16_t count = r.u16();
  // Every name costs at least its two length bytes: a count the block cannot
  // hold is refused before anything is reserved.
  if (!r.ok() || count > r.remaining() / 2) return std::nullopt;
  std::vector<SoftwareInfo> names;
  names.reserve(count);
  // The block carries only names, so every entry comes back with automatic false.
  for (std::uint16_t i = 0; i < count && r.ok(); ++i) names.push_back({r.str16(), false});
  if (!r.ok()) return std::nullopt;
  return names;
}

std::optional<MachineReport> ParseReport(ByteView report) {
  auto blocks = SplitReportBlocks(report);
  // Fewer than two blocks is refused; any blocks after the first two are ignored.
  if (!blocks || blocks->size() < 2) return std::nullopt;
  auto hw = ParseHardwareBlock((*blocks)[0]);
  auto sw = ParseSoftwareBlock((*blocks)[1]);
  if (!hw || !sw) return std::nullopt;
  return MachineReport{std::move(*hw), std::move(*sw)};
}

// Walks only as far as the asked-for field, reading and discarding the texts before it; an unknown
// item code gets none before anything is read.
std::optional<std::string> FindHardwareItem(ByteView hardwareBlock, std::uint16_t item) {
  if (item != INFO_SYSTEM_NAME && item != INFO_OS_NAME && item != INFO_IP_ADDRESS) return std::nullopt;
  ByteReader r(hardwareBlock);
  for (int i = 0; i < 3; ++i) r.str16();  // processor type, speed, vendor
  r.skip(2 + 4);                          // processor count, memory
  std::string os = r.str16();
  if (item == INFO_OS_NAME) return r.ok() ? std::optional(os) : std::nullopt;
  r.skip(3 * 4);                          // major, minor, build
  for (int i = 0; i < 5; ++i) r.str16();  // additional information .. registered owner
  std::string ip = r.str16();
  if (item == INFO_IP_ADDRESS) return r.ok() ? std::optional(ip) : std::nullopt;
  // The system name lies directly after the IP address in the block.
  std::string name = r.str16();
  return r.ok() ? std::optional(name) : std::nullopt;
}

}  // namespace ostrel
