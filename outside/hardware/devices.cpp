// Devices from sysfs, grouped in classes: PCI functions (named from the
// pci.ids list when it is installed), USB devices, network interfaces, disks,
// input devices and sound cards. For every device the description says what
// it is, the friendly name is the system's handle for it (PCI slot, USB port,
// interface or device name), the manufacturer is the maker where known.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "outside/hardware/hardware.h"
#include "outside/hardware/sysfiles.h"

namespace ostrel::hardware {

namespace {

// Drops an optional "0x" first, because from_chars with base 16 takes no prefix: "0x8086" would
// otherwise read as 0 and stop at the 'x'. Parsing stops at the first non-hex character, such as a
// trailing newline. Text with no hex digits, or a value too large for 32 bits, leaves v at 0.
std::uint32_t HexValue(std::string_view text) {
  if (StartsWith(text, "0x")) text.remove_prefix(2);
  std::uint32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v, 16);
  return v;
}

// Adds a device to its class, creating the class after the others.
void AddDevice(std::vector<DeviceClass>& classes, const std::string& className, DeviceDetails d) {
  // Classes keep the order in which their first device arrived, and devices keep their order
  // within a class, so the caller's order of scans decides the report's order.
  for (auto& c : classes) {
    if (c.className == className) {
      c.devices.push_back(std::move(d));
      return;
    }
  }
  classes.push_back({className, {std::move(d)}});
}

// ---- PCI ---------------------------------------------------------------------

struct PciFunction {
  // The directory name under /sys/bus/pci/devices, such as "0000:00:1f.2".
  std::string slot;
  std::uint16_t vendor = 0, device = 0;
  std::uint8_t baseClass = 0, subClass = 0;
};

// The names pci.ids gives for the functions at hand (read in one pass).
struct PciNames {
  // Holds only the ids asked for in `wanted`, not the whole list, so lookups later are plain map
  // finds.
  std::map<std::uint16_t, std::string> vendors;
  std::map<std::uint32_t, std::string> devices;     // vendor << 16 | device
  std::map<std::uint16_t, std::string> subclasses;  // base << 8 | sub
};

// When neither pci.ids path opens, the read loop gets no lines and every map stays empty; callers
// then fall back to the "PCI device vvvv:dddd" text.
PciNames ReadPciIds(const std::string& root, const std::vector<PciFunction>& wanted) {
  PciNames names;
  std::ifstream in(InRoot(root, "/usr/share/misc/pci.ids"));
  if (!in) in.open(InRoot(root, "/usr/share/hwdata/pci.ids"));
  std::set<std::uint16_t> vendors;
  std::set<std::uint32_t> devices;
  std::set<std::uint16_t> subclasses;
  for (const auto& f : wanted) {
    vendors.insert(f.vendor);
    devices.insert(std::uint32_t{f.vendor} << 16 | f.device);
    subclasses.insert(static_cast<std::uint16_t>(f.baseClass << 8 | f.subClass));
  }
  std::string line;
  bool classSection = false;
  // The class section is keyed by class << 8 so that a subclass line can OR its own byte in: "C 02
  // ..." gives 0x0200.
  std::uint32_t current = 0;  // vendor, or class << 8 in the class section
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (StartsWith(line, "C ")) {
      classSection = true;
      current = HexValue(line.substr(2, 2)) << 8;
    } else if (line[0] != '\t' && line.size() > 6) {
      classSection = false;
      current = HexValue(line.substr(0, 4));
      if (vendors.contains(static_cast<std::uint16_t>(current)))
        names.vendors[static_cast<std::uint16_t>(current)] = Trim(line.substr(4));
    } else if (line.size() > 1 && line[1] != '\t') {
      if (classSection && line.size() > 4) {
        // Under "C 02", the line "\t00  Ethernet controller" gives key 0x0200 | 0x00 = 0x0200; the
        // name starts after the two hex digits.
        auto key = static_cast<std::uint16_t>(current | HexValue(line.substr(1, 2)));
        if (subclasses.contains(key)) names.subclasses[key] = Trim(line.substr(3));
      } else if (!classSection && line.size() > 6) {
        // Under vendor 0x8086, "\t100e  ..." gives key 0x8086 << 16 | 0x100e = 0x8086100e, the
        // same form that AddPciDevices looks up.
        std::uint32_t key = current << 16 | HexValue(line.substr(1, 4));
        if (devices.contains(key)) names.devices[key] = Trim(line.substr(5));
      }
    }
  }
  return names;
}

// Base classes not listed here, and base 0x0c functions with any subclass but 0x03, fall into
// "System".
std::string PciClassName(const PciFunction& f) {
  switch (f.baseClass) {
    case 0x01: return "hdc";
    case 0x02: return "Net";
    case 0x03: return "Display";
    case 0x04: return "Media";
    case 0x07: return "Ports";
    case 0x0c: return f.subClass == 0x03 ? "USB" : "System";
    default: return "System";
  }
}

// Reads every function first and then names them all, so that pci.ids is read in one pass for all
// wanted ids.
void AddPciDevices(const std::string& root, std::vector<DeviceClass>& classes) {
  const std::string base = InRoot(root, "/sys/bus/pci/devices/");
  std::vector<PciFunction> functions;
  for (const auto& slot : ListDirectory(base)) {
    PciFunction f;
    f.slot = slot;
    f.vendor = static_cast<std::uint16_t>(HexValue(ReadFirstLine(base + slot + "/vendor")));
    f.device = static_cast<std::uint16_t>(HexValue(ReadFirstLine(base + slot + "/device")));
    const std::uint32_t code = HexValue(ReadFirstLine(base + slot + "/class"));
    // The class file holds a 24-bit code such as "0x020000"; shifting by 16 gives base 0x02, and
    // the cast after shifting by 8 keeps subclass 0x00.
    f.baseClass = static_cast<std::uint8_t>(code >> 16);
    f.subClass = static_cast<std::uint8_t>(code >> 8);
    functions.push_back(std::move(f));
  }
  // With no PCI functions, the pci.ids file is not read at all.
  if (functions.empty()) return;
  const PciNames names = ReadPciIds(root, functions);
  for (const auto& f : functions) {
    DeviceDetails d;
    const std::uint32_t id = std::uint32_t{f.vendor} << 16 | f.device;
    // The description prefers the exact device name, then the subclass name, then the bare ids.
    if (auto it = names.devices.find(id); it != names.devices.end()) {
      d.description = it->second;
    } else if (auto sc = names.subclasses.find(static_cast<std::uint16_t>(f.baseClass << 8 | f.subClass));
               sc != names.subclasses.end()) {
      d.description = sc->second;
    } else {
      char buf[40];
      std::snprintf(buf, sizeof buf, "PCI device %04x:%04x", f.vendor, f.device);
      d.description = buf;
    }
    if (auto v = names.vendors.find(f.vendor); v != names.vendors.end()) d.manufacturer = v->second;
    d.friendlyName = f.slot;
    // The same vendor << 16 | device key, for example 0x8086100e.
    d.secondValue = id;
    AddDevice(classes, PciClassName(f), std::move(d));
  }
}

// ---- The other buses ---------------------------------------------------------------

void AddUsbDevices(const std::string& root, std::vector<DeviceClass>& classes) {
  const std::string base = InRoot(root, "/sys/bus/usb/devices/");
  for (const auto& port : ListDirectory(base)) {
    // "usbN" are the root hubs, "1-2:1.0" the interfaces of a device.
    if (StartsWith(port, "usb") || port.find(':') != std::string::npos) continue;
    DeviceDetails d;
    const std::uint32_t vendor = HexValue(ReadFirstLine(base + port + "/idVendor"));
    const std::uint32_t product = HexValue(ReadFirstLine(base + port + "/idProduct"));
    d.description = ReadFirstLine(base + port + "/product");
    if (d.description.empty()) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "USB device %04x:%04x", vendor, product);
      d.description = buf;
    }
    d.manufacturer = ReadFirstLine(base + port + "/manufacturer");
    d.friendlyName = port;
    // Vendor 0x046d with product 0xc52b gives 0x046dc52b.
    d.secondValue = vendor << 16 | (product & 0xFFFF);
    AddDevice(classes, "USB", std::move(d));
  }
}

// Interfaces without hardware behind them (bridges, veth, tunnels) are listed
// as hidden devices.
void AddNetInterfaces(const std::string& root, std::vector<DeviceClass>& classes) {
  const std::string base = InRoot(root, "/sys/class/net/");
  for (const auto& iface : ListDirectory(base)) {
    if (iface == "lo") continue;
    DeviceDetails d;
    // The driver is the target name of the device's driver link; it is empty for virtual
    // interfaces, which then get no "(driver)" suffix.
    const std::string driver = LinkTargetName(base + iface + "/device/driver");
    // Only interfaces with a device directory count as hardware; the rest are marked hidden below.
    const bool physical = IsDirectory(base + iface + "/device");
    d.description = physical ? "Network adapter" : "Virtual network interface";
    if (!driver.empty()) d.description += " (" + driver + ")";
    d.friendlyName = iface;
    d.hidden = physical ? 0 : 1;
    AddDevice(classes, "Net", std::move(d));
  }
}

void AddDisks(const std::string& root, std::vector<DeviceClass>& classes) {
  const std::string base = InRoot(root, "/sys/block/");
  for (const auto& disk : ListDirectory(base)) {
    // Loop, RAM and compressed-RAM devices are memory, not drives.
    if (StartsWith(disk, "loop") || StartsWith(disk, "ram") || StartsWith(disk, "zram")) continue;
    // A size of "0" means no medium. Optical ("sr") and floppy ("fd") drives are kept even then,
    // because an empty drive is still a drive.
    if (ReadFirstLine(base + disk + "/size") == "0" && !StartsWith(disk, "sr") && !StartsWith(disk, "fd")) continue;
    DeviceDetails d;
    d.description = ReadFirstLine(base + disk + "/device/model");
    d.manufacturer = ReadFirstLine(base + disk + "/device/vendor");
    if (StartsWith(d.manufacturer, "0x")) d.manufacturer.clear();  // a bus id, not a name
    d.friendlyName = disk;
    std::string className = "DiskDrive";
    if (StartsWith(disk, "sr")) className = "CDROM";
    else if (StartsWith(disk, "fd")) className = "FloppyDisk";
    // The model text wins; without one, the class picks a generic name.
    if (d.description.empty()) d.description = className == "CDROM" ? "CD-ROM drive" : className == "FloppyDisk" ? "Floppy disk drive" : "Disk drive";
    AddDevice(classes, className, std::move(d));
  }
}

// Keyboards repeat keys, mice move relatively: the event types tell them apart.
std::string InputClass(std::uint64_t events) {
  // Bits 1, 2 and 20 are the Linux input event types EV_KEY, EV_REL and EV_REP. Example: ev
  // "120013" has bits 0, 1, 4, 17 and 20, so both key and repeat are set and the device is a
  // Keyboard. Example: "17" has bits 0, 1, 2 and 4; key is set without repeat, relative is set, so
  // it is a Mouse.
  constexpr std::uint64_t kKey = 1u << 1, kRel = 1u << 2, kRep = 1u << 20;
  if ((events & kKey) && (events & kRep)) return "Keyboard";
  if (events & kRel) return "Mouse";
  return "HIDClass";
}

void AddInputDevices(const std::string& root, std::vector<DeviceClass>& classes) {
  const std::string base = InRoot(root, "/sys/class/input/");
  for (const auto& dev : ListDirectory(base)) {
    if (!StartsWith(dev, "input")) continue;  // event*, mouse*: nodes of the same devices
    std::string ev = ReadFirstLine(base + dev + "/capabilities/ev");
    std::uint64_t events = 0;
    // Unreadable or empty text leaves events at 0, which gives "HIDClass".
    std::from_chars(ev.data(), ev.data() + ev.size(), events, 16);
    DeviceDetails d;
    d.description = ReadFirstLine(base + dev + "/name");
    d.friendlyName = dev;
    AddDevice(classes, InputClass(events), std::move(d));
  }
}

void AddSoundCards(const std::string& root, std::vector<DeviceClass>& classes) {
  const std::string base = InRoot(root, "/sys/class/sound/");
  for (const auto& card : ListDirectory(base)) {
    if (!StartsWith(card, "card")) continue;
    DeviceDetails d;
    // The card's id file gives the description; "Sound card" is used only when it is empty.
    d.description = ReadFirstLine(base + card + "/id");
    if (d.description.empty()) d.description = "Sound card";
    d.friendlyName = card;
    AddDevice(classes, "Media", std::move(d));
  }
}

}  // namespace

// PCI runs first, so its "Net", "USB" and "Media" classes are created first and collect the later
// interfaces, USB devices and sound cards too.
std::vector<DeviceClass> GetDevicesDetails(const std::string& root) {
  std::vector<DeviceClass> classes;
  AddPciDevices(root, classes);
  AddUsbDevices(root, classes);
  AddNetInterfaces(root, classes);
  AddDisks(root, classes);
  AddInputDevices(root, classes);
  AddSoundCards(root, classes);
  return classes;
}

}  // namespace ostrel::hardware
