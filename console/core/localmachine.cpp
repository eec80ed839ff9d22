// The console's upload of this machine's report; see localmachine.h.
#include "console/core/localmachine.h"

#include <new>

namespace ostrel {

LocalMachineInfo::LocalMachineInfo(const LocalMachineOptions& options) : record_(CollectLocalMachine(options)) {}

void LocalMachineInfo::BuildReport(const ReportLog& log) {
  try {
    report_ = ostrel::BuildReport(record_, log);
  } catch (const std::bad_alloc&) {
    report_.clear();
  }
}

void LocalMachineInfo::FreeReport() { Bytes().swap(report_); }

}  // namespace ostrel
