// The report of this machine as a record; see localreport.h.
#include "outside/hardware/localreport.h"

#include "outside/hardware/hardware.h"
#include "platform/textcodec.h"

namespace ostrel {

// When Utf8ToCp1252 gives no result, the text is mapped byte by byte instead. ASCII is kept, each
// lead byte of 0xC0 or more becomes one "?", and continuation bytes are dropped. For example,
// "x→y" (bytes 78 E2 86 92 79) becomes "x?y".
std::string ToWireText(std::string_view utf8) {
  if (auto cp = Utf8ToCp1252(utf8)) return *cp;
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c >= 0xC0) out += '?';  // one per lead byte; continuation bytes vanish
  }
  return out;
}

namespace {

void ToWire(std::string& s) { s = ToWireText(s); }

// Converts the list texts in place, because the probe's drive, printer, device and software
// functions return UTF-8.
void ListsToWire(MachineInfoRecord& hw, std::vector<SoftwareInfo>& software) {
  for (auto& d : hw.drives) ToWire(d.root), ToWire(d.driveType);
  for (auto& p : hw.printers) ToWire(p.name), ToWire(p.path), ToWire(p.type), ToWire(p.status);
  for (auto& c : hw.deviceClasses) {
    ToWire(c.className);
    for (auto& d : c.devices) ToWire(d.friendlyName), ToWire(d.description), ToWire(d.manufacturer);
  }
  for (auto& s : software) ToWire(s.name);
}

}  // namespace

MachineReport CollectLocalMachine(const LocalMachineOptions& options) {
  namespace hw = hardware;
  const std::string& root = options.root;
  MachineReport r;
  MachineInfoRecord& rec = r.hardware;

  // Single texts are converted as they are read; numeric fields such as count, memory and versions
  // are copied as they are.
  const hw::ProcessorDetails cpu = hw::GetProcessorDetails(root);
  rec.processorType = ToWireText(cpu.type);
  rec.processorSpeed = ToWireText(cpu.speed);
  rec.processorVendor = ToWireText(cpu.vendor);
  rec.processorCount = cpu.count;
  rec.memory = hw::GetMemoryDetails(root);

  const hw::WindowsDetails os = hw::GetWindowsDetails(root);
  rec.osName = ToWireText(os.name);
  rec.majorVersion = os.majorVersion;
  rec.minorVersion = os.minorVersion;
  rec.buildNumber = os.buildNumber;
  rec.additionalInfo = ToWireText(os.additionalInfo);
  // Product id and key, registered organisation and owner have no meaning
  // here and stay empty.

  rec.ipAddress = hw::GetIpAddress(root, options.serverAddress);
  const hw::ComputerUser cu = hw::GetComputerUser();
  rec.systemName = ToWireText(cu.systemName);
  rec.userName = ToWireText(cu.userName);
  rec.drives = hw::GetDriveDetails(root);
  rec.printers = hw::GetPrintersDetails();
  rec.upTime = hw::GetSystemUpTime(root);
  rec.deviceClasses = hw::GetDevicesDetails(root);
  r.software = hw::GetSoftwareInfo(root);
  // This has to run after every list above is filled: a list assigned after it would reach the
  // wire still in UTF-8.
  ListsToWire(rec, r.software);
  return r;
}

}  // namespace ostrel
