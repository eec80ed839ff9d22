// ostrel-probe: shows the report this machine's console would upload.
//   ostrel-probe [--root DIR] [--server A.B.C.D] [--raw]
//   ostrel-probe --version | --help | -h
// --raw writes the report's bytes to standard output instead of the text.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "outside/hardware/localreport.h"
#include "platform/fileio.h"
#include "platform/socket.h"
#include "platform/textcodec.h"
#include "platform/version.h"

namespace {

using namespace ostrel;

// Turns the Windows-1252 field into UTF-8 for the terminal and pads the label to 24 columns, so
// every value lines up in one column.
void Line(const char* field, const std::string& cp1252) {
  std::printf("  %-24s %s\n", field, Cp1252ToUtf8(cp1252).c_str());
}

// Prints from the report as read back from its bytes, not from the collected data, so only what
// the uploaded bytes carry is shown; size is the byte length of the built report.
void Print(const MachineReport& r, std::size_t size) {
  const MachineInfoRecord& hw = r.hardware;
  std::printf("Machine report, %zu bytes\n", size);
  Line("Processor type", hw.processorType);
  Line("Processor speed", hw.processorSpeed);
  Line("Processor vendor", hw.processorVendor);
  std::printf("  %-24s %u\n  %-24s %.1f MB\n", "Processors", hw.processorCount, "Memory", hw.memory);
  Line("Operating system", hw.osName);
  // Printed as major.minor,build: a kernel release of "6.1.0-18-amd64" shows as 6.1,0.
  std::printf("  %-24s %u.%u,%u\n", "Version", hw.majorVersion, hw.minorVersion, hw.buildNumber);
  Line("Additional information", hw.additionalInfo);
  Line("IP address", hw.ipAddress);
  Line("System name", hw.systemName);
  Line("User name", hw.userName);
  Line("Up time", hw.upTime);
  std::printf("Drives (%zu)\n", hw.drives.size());
  for (const auto& d : hw.drives)
    std::printf("  %-16s %-24s %8.2f GB total %8.2f GB free\n", Cp1252ToUtf8(d.driveType).c_str(),
                Cp1252ToUtf8(d.root).c_str(), d.totalSpace, d.freeSpace);
  std::printf("Printers (%zu)\n", hw.printers.size());
  for (const auto& p : hw.printers)
    std::printf("  %-8s %-20s %-10s %s%s\n", Cp1252ToUtf8(p.type).c_str(), Cp1252ToUtf8(p.name).c_str(),
                Cp1252ToUtf8(p.status).c_str(), Cp1252ToUtf8(p.path).c_str(), p.flag ? " (default)" : "");
  std::printf("Devices (%zu classes)\n", hw.deviceClasses.size());
  for (const auto& c : hw.deviceClasses) {
    std::printf("  %s\n", Cp1252ToUtf8(c.className).c_str());
    for (const auto& d : c.devices)
      std::printf("    %-14s %s%s%s%s\n", Cp1252ToUtf8(d.friendlyName).c_str(), Cp1252ToUtf8(d.description).c_str(),
                  d.manufacturer.empty() ? "" : " - ", Cp1252ToUtf8(d.manufacturer).c_str(),
                  d.hidden ? " (hidden)" : "");
  }
  std::printf("Software (%zu)\n", r.software.size());
  for (const auto& s : r.software) std::printf("  %s\n", Cp1252ToUtf8(s.name).c_str());
}

constexpr char kUsage[] =
    "usage: ostrel-probe [--root DIR] [--server A.B.C.D] [--raw]\n"
    "           this machine's report, as its console uploads it to the server:\n"
    "           --server reports the address this machine reaches that server from,\n"
    "           --root reads the machine's files under DIR, --raw writes the bytes\n"
    "       ostrel-probe --version    the version\n"
    "       ostrel-probe --help, -h   this text\n";

// Status 2 marks a usage error, apart from status 1, which means the report could not be written
// or read back.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // --help, -h and --version count only as the sole argument; with any other argument they fall
  // through to the loop below and end in the usage text.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ostrel-probe %s\n", kOstrelVersion);
    return 0;
  }
  LocalMachineOptions options;
  bool raw = false;
  // Options are read left to right and a repeated --root or --server keeps the last value; --root
  // or --server as the final argument, with no value after it, ends in the usage text.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      options.root = argv[++i];
    } else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
      options.serverAddress = ParseDotted(argv[++i]);
      if (!options.serverAddress) return Usage();
    } else {
      return Usage();
    }
  }
  // Every line BuildReport passes to the callback goes to standard error, which keeps standard
  // output free for the --raw bytes.
  Bytes report = BuildReport(CollectLocalMachine(options),
                             [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  // --raw writes the bytes without the read-back check; status 1 when the write fails.
  if (raw) return WriteFully(STDOUT_FILENO, report.data(), report.size()) ? 0 : 1;
  // A report that the parser cannot read back means the builder and the parser disagree, so this
  // is reported as a failure.
  auto back = ParseReport(report);
  if (!back) {
    std::fprintf(stderr, "ostrel-probe: the built report does not read back\n");
    return 1;
  }
  Print(*back, report.size());
  return 0;
}
