// The console's export of machine reports: 1,000 stored reports served by
// the server core's request listener on loopback, exported the way the
// export options dialog does it (one MACHINE_INFO after the other through
// the exporter's own request, the rows into the worksheet model, the
// workbook written once at the end), against fetching and parsing the same
// reports alone, one after the other, in the same run. The figure is the
// ratio of the two times: what the export adds to the fetching it must do.
// Where the rest goes is shown apart: the rows of the fetched reports put
// into the worksheet model, and the one write of the workbook.
// Arguments: [machines] (default 1000) [rounds] (default 3).
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/serverfolder.h"
#include "console/core/machineinforequest.h"
#include "console/inventory/sysinfoexporter.h"
#include "console/inventory/xlsxfile.h"
#include "platform/socket.h"
#include "protocol/machinefile.h"
#include "server/config.h"
#include "server/error.h"
#include "server/reqserv.h"
#include "server/ready.h"
#include "testkit/postedcalls.h"
#include "testkit/tableresolver.h"

using namespace ostrel;
using namespace ostrel::server;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int machines = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (machines < 1 || rounds < 1) return 2;

  const std::filesystem::path dir = bench::InServerFolder("export");
  std::vector<std::string> names;
  std::size_t stored = 0;
  for (int i = 0; i < machines; ++i) {
    names.push_back("pc" + std::to_string(i));
    Bytes file = EncodeMachineFile(BuildReport(bench::TypicalMachine(i))).value();
    std::ofstream("db/" + names.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    stored += file.size();
  }

  Ready().set();
  testkit::TableResolver resolver;
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;
  RequestListener listener(net, resolver, kServerRequests);
  if (listener.start() != RequestListener::StartError::None) {
    std::fprintf(stderr, "export_bench: cannot listen\n");
    return 1;
  }
  const Endpoint server{htonl(INADDR_LOOPBACK), listener.port()};
  const RequestOptions options;

  double bestFetch = 1e9, bestExport = 1e9, bestRows = 1e9, bestWrite = 1e9;
  int fetched = 0;
  bool written = false;
  std::uintmax_t workbook = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    std::vector<MachineInfoResult> reports;
    for (const std::string& name : names) reports.push_back(FetchMachineInfo(server, name, options));
    bestFetch = std::min(bestFetch, Seconds(Clock::now() - start));
    fetched = static_cast<int>(std::count_if(reports.begin(), reports.end(), [](auto& r) { return r.info.has_value(); }));

    start = Clock::now();
    SheetModel sheet;
    WriteReportHeaderRow(sheet);
    int row = 2;
    for (std::size_t i = 0; i < reports.size(); ++i)
      row = WritePC(sheet, row, names[i], &*reports[i].info, &*reports[i].software, ReportExportOptions{});
    bestRows = std::min(bestRows, Seconds(Clock::now() - start));
    start = Clock::now();
    WriteXlsx(sheet, (dir / "Rows.xlsx").string());
    bestWrite = std::min(bestWrite, Seconds(Clock::now() - start));
    reports.clear();
    sheet = SheetModel();

    testkit::PostedCalls calls;
    CSysInfoExporter exporter([server] { return server; }, [&calls](std::function<void()> f) { calls.Post(std::move(f)); },
                              options);
    bool done = false;
    start = Clock::now();
    exporter.Start(names, (dir / "SystemInfo.xlsx").string(), [&](const ExportOutcome& outcome) {
      done = true;
      written = outcome.written && outcome.leftOut.empty();
    });
    calls.RunUntil([&done] { return done; }, 600'000);
    bestExport = std::min(bestExport, Seconds(Clock::now() - start));
    workbook = std::filesystem::file_size(dir / "SystemInfo.xlsx");
  }
  listener.stop();
  bench::RemoveServerFolder(dir);

  std::printf("machines %d, %.1f MB of stored reports, %d fetched, workbook %.1f MB%s\n", machines, stored / 1e6,
              fetched, workbook / 1e6, written ? "" : " (EXPORT INCOMPLETE)");
  std::printf("fetch alone: %.0f ms   export: %.0f ms   ratio %.2f\n", bestFetch * 1e3, bestExport * 1e3,
              bestExport / bestFetch);
  std::printf("  of which, apart: rows into the sheet model %.0f ms, the workbook's one write %.0f ms\n",
              bestRows * 1e3, bestWrite * 1e3);
  return written ? 0 : 1;
}
