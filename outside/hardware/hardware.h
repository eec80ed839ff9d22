// The local machine probe: what the console reports about this machine.
//
// Each function reads one source and returns plain values; nothing is cached
// and nothing is kept between calls, so any thread may call any of them at any
// time. Files are read below `root` ("/" for this machine; tests pass a
// fixture tree). Texts are UTF-8 as the system gives them; the caller converts
// them for the wire. A source that cannot be read gives empty values, never
// an error: the report is made of what could be found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/machinereport.h"

namespace ostrel::hardware {

struct ProcessorDetails {
  std::string type;    // the model name
  std::string speed;   // "%u MHz"
  std::string vendor;
  std::uint32_t count = 0;
};

// The operating system (the record keeps the suite's name for it).
struct WindowsDetails {
  std::string name;  // "Debian GNU/Linux"
  std::uint32_t majorVersion = 0;  // of the running kernel
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::string additionalInfo;  // distribution version and full kernel release
};

struct ComputerUser {
  std::string systemName;
  std::string userName;
};

ProcessorDetails GetProcessorDetails(const std::string& root);
// Physical memory in MB.
float GetMemoryDetails(const std::string& root);
WindowsDetails GetWindowsDetails(const std::string& root);
// This machine's IPv4 address as the server sees it: the source address of the
// route to `server` (network byte order), or without one the address of the
// default route's interface. Empty when the machine has no IPv4 address.
std::string GetIpAddress(const std::string& root, std::optional<std::uint32_t> server);
ComputerUser GetComputerUser();
std::vector<DriveDetails> GetDriveDetails(const std::string& root);
std::vector<PrinterDetails> GetPrintersDetails();
// "%2u Days, %2u Hours, %2u Minutes".
std::string GetSystemUpTime(const std::string& root);
std::vector<DeviceClass> GetDevicesDetails(const std::string& root);
// Installed packages by name, sorted, automatically installed ones marked.
std::vector<SoftwareInfo> GetSoftwareInfo(const std::string& root);

// ---- Pieces exposed for tests --------------------------------------------------

// "%2u Days, %2u Hours, %2u Minutes" of a number of seconds.
std::string FormatUpTime(std::uint64_t seconds);
// The interface of the default route in <root>/proc/net/route, or "".
std::string DefaultRouteInterface(const std::string& root);
// A printer as CUPS describes it: its name, whether it is the default, and the
// values of its "device-uri", "printer-uri-supported", "printer-type" and
// "printer-state" options ("" when absent).
struct CupsPrinter {
  std::string name;
  bool isDefault = false;
  std::string deviceUri, printerUri, printerType, printerState;
};
PrinterDetails PrinterFromCups(const CupsPrinter& p);

}  // namespace ostrel::hardware
