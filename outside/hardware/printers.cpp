// Printers: the destinations of the CUPS scheduler. A machine without a
// scheduler has no printers; no call here waits more than a few seconds.
#include <cups/cups.h>

#include <cstdlib>

#include "outside/hardware/hardware.h"

namespace ostrel::hardware {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr double kReplyTimeoutSeconds = 3.0;
constexpr unsigned kPrinterRemote = 0x0002;  // CUPS_PRINTER_REMOTE

// A device URI may carry a user and password ("smb://user:pw@host/queue");
// they are no business of anyone who reads the report.
std::string WithoutCredentials(const std::string& uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const auto hostStart = scheme + 3;
  const auto hostEnd = uri.find('/', hostStart);
  const auto at = uri.rfind('@', hostEnd == std::string::npos ? uri.size() : hostEnd);
  if (at == std::string::npos || at < hostStart) return uri;
  return uri.substr(0, hostStart) + uri.substr(at + 1);
}

bool IsNetworkUri(const std::string& uri) {
  static constexpr const char* kSchemes[] = {"ipp:", "ipps:", "http:", "https:", "socket:", "lpd:", "smb:", "dnssd:"};
  for (const char* s : kSchemes)
    if (uri.rfind(s, 0) == 0) return true;
  return false;
}

std::string StatusText(const std::string& state) {
  if (state == "3") return "Idle";
  if (state == "4") return "Printing";
  if (state == "5") return "Stopped";
  return "Unknown";
}

std::string Option(const cups_dest_t& d, const char* name) {
  const char* v = cupsGetOption(name, d.num_options, d.options);
  return v ? v : "";
}

}  // namespace

PrinterDetails PrinterFromCups(const CupsPrinter& p) {
  PrinterDetails out;
  out.name = p.name;
  out.path = WithoutCredentials(!p.deviceUri.empty() ? p.deviceUri : p.printerUri);
  out.flag = p.isDefault ? 1 : 0;
  const unsigned long type = std::strtoul(p.printerType.c_str(), nullptr, 10);
  const bool network = (type & kPrinterRemote) != 0 || IsNetworkUri(p.deviceUri) ||
                       (p.deviceUri.empty() && !p.printerUri.empty());
  out.type = network ? "Network" : "Local";
  out.status = StatusText(p.printerState);
  return out;
}

std::vector<PrinterDetails> GetPrintersDetails() {
  std::vector<PrinterDetails> printers;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectTimeoutMs, nullptr);
  if (!http) return printers;  // no scheduler: no printers
  httpSetTimeout(http, kReplyTimeoutSeconds, nullptr, nullptr);
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(http, &dests);
  for (int i = 0; i < n; ++i) {
    const cups_dest_t& d = dests[i];
    if (d.instance) continue;  // an instance is a set of options, not a printer
    printers.push_back(PrinterFromCups({d.name ? d.name : "", d.is_default != 0, Option(d, "device-uri"),
                                        Option(d, "printer-uri-supported"), Option(d, "printer-type"),
                                        Option(d, "printer-state")}));
  }
  cupsFreeDests(n, dests);
  httpClose(http);
  return printers;
}

}  // namespace ostrel::hardware
