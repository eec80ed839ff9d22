// This machine's report, for the upload and for "&My System".
#include "console/core/localmachine.h"

#include <new>

namespace ostrel {

LocalMachineInfo::LocalMachineInfo(const LocalMachineOptions& options) : record_(CollectLocalMachine(options)) {}

void LocalMachineInfo::BuildReport(const ReportLog& log) {
  try {
    // If allocation fails, the report is emptied instead of being left partly built, so
    // GetReportLength gives 0.
    report_ = ostrel::BuildReport(record_, log);
  } catch (const std::bad_alloc&) {
    report_.clear();
  }
}

// Swapping with an empty buffer releases the memory, which clear() would keep.
void LocalMachineInfo::FreeReport() { Bytes().swap(report_); }

bool LocalReportRequest::Start(std::function<void(MachineReport)> done) {
  // The worker always gives a report; an empty result makes the completion collect one itself, so
  // done always gets a report.
  return request_.start([](CancelToken&) { return std::optional<MachineReport>(CollectLocalMachine()); },
                        [done = std::move(done)](std::optional<MachineReport> report) {
                          done(report ? std::move(*report) : CollectLocalMachine());
                        });
}

}  // namespace ostrel
