// The console's upload of this machine's report: the record the local probe
// collects (outside/hardware/localreport.h) and the bytes built from it when
// the server asks for them.
#pragma once

#include <cstdint>

#include "outside/hardware/localreport.h"
#include "protocol/bytes.h"
#include "protocol/machinereport.h"

namespace ostrel {

// One upload's worth: collected when constructed, built on request.
class LocalMachineInfo {
 public:
  explicit LocalMachineInfo(const LocalMachineOptions& options = {});

  const MachineReport& GetRecord() const { return record_; }
  // Builds the report; anything left out to fit goes to `log` as one line.
  // Without memory for it no report exists (length 0).
  void BuildReport(const ReportLog& log = {});
  const Bytes& GetReport() const { return report_; }
  std::uint16_t GetReportLength() const { return static_cast<std::uint16_t>(report_.size()); }
  void FreeReport();

 private:
  MachineReport record_;
  Bytes report_;
};

}  // namespace ostrel
