// A query with a software criterion and a drive criterion over 10,000
// machine database files, against reading the same files once in the same
// run (page cache warm for both). The figure is the ratio of the two times:
// what matching costs on top of the reading that any query must do.
// Arguments: [machines] (default 10000) [rounds] (default 5).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/inventory/querycriteria.h"
#include "ostrelquery.h"
#include "platform/machinedir.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

// A machine of a typical office network: two drives, a printer, a few dozen
// devices and a few hundred installed packages (about 10 KB of report).
MachineReport Machine(int i) {
  MachineReport m;
  auto& h = m.hardware;
  h.processorType = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
  h.processorSpeed = "1600 MHz";
  h.processorVendor = "GenuineIntel";
  h.processorCount = 8;
  h.memory = 16000.0f;
  h.osName = "Debian GNU/Linux 12 (bookworm)";
  h.ipAddress = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
  h.systemName = "pc" + std::to_string(i);
  h.userName = "user" + std::to_string(i);
  h.upTime = " 3 Days,  4 Hours, 12 Minutes";
  h.drives = {{"/", 250.0f, static_cast<float>(i % 200), "Hard Drive"}, {"/dev/sr0", 0, 0, "CD-ROM Drive"}};
  h.printers = {{"Office Laser", "ipp://printsrv/office", 0, "Network", "Ready"}};
  for (const char* cls : {"Display", "Keyboard", "Mouse", "Net", "Ports", "Disk", "Sound", "USB"}) {
    DeviceClass c{cls, {}};
    for (int d = 0; d < 5; ++d) c.devices.push_back({std::string(cls) + " device " + std::to_string(d),
                                                     "Generic description of the device", "Some Maker Inc.", 0, 0});
    h.deviceClasses.push_back(c);
  }
  for (int s = 0; s < 400; ++s) m.software.push_back({"package-number-" + std::to_string(s)});
  if (i % 10 == 0) m.software.push_back({"office-suite"});
  return m;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int machines = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/ostrel-query-bench-XXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/";

  std::vector<std::string> names;
  std::string list;
  for (int i = 0; i < machines; ++i) {
    names.push_back("pc" + std::to_string(i));
    Bytes file = EncodeMachineFile(BuildReport(Machine(i))).value();
    std::FILE* f = std::fopen((dir + names.back()).c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    list += (i ? ";" : "") + names.back();
  }

  QueryCriteria q;
  q.c(40) = "Office*";  // one machine in ten
  q.c(22) = "hard drive";
  q.c(24) = "100";  // free space of at least 100 GB: about half of them
  NormaliseCriteria(q);
  const Bytes record = EncodeQuery(q).value();
  OstrelQueryInitialize(dir.c_str());

  double bestRead = 1e9, bestQuery = 1e9;
  std::size_t bytes = 0, matched = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    bytes = 0;
    for (const std::string& name : names) bytes += ReadMachineFile(MachineFilePath(dir, name)).report.size();
    bestRead = std::min(bestRead, Seconds(Clock::now() - start));

    start = Clock::now();
    char* result = OstrelQueryMachineInfo(record.data(), record.size(), list.c_str());
    bestQuery = std::min(bestQuery, Seconds(Clock::now() - start));
    std::string text = result ? result : "";
    OstrelQueryFreeResult(result);
    matched = text.empty() ? 0 : 1 + std::count(text.begin(), text.end(), ';');
  }
  OstrelQueryCleanup();
  std::filesystem::remove_all(dir);

  std::printf("machines %d, %.1f MB of reports, %zu matched\n", machines, bytes / 1e6, matched);
  std::printf("read once: %.1f ms   query: %.1f ms   ratio %.2f (aim: below 2)\n", bestRead * 1e3,
              bestQuery * 1e3, bestQuery / bestRead);
  return 0;
}
