// This machine's report as the console has it: the record the local probe
// collects (outside/hardware/localreport.h) and the bytes built from it when
// the server asks for an upload; and the report "&My System" shows,
// collected beside the window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "console/core/request.h"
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

// Reading /proc, /sys, the package list and the printers takes a while (the
// print service may be slow to answer): the report is collected on a worker
// and handed to the user-interface thread. One collection at a time.
class LocalReportRequest {
 public:
  explicit LocalReportRequest(UiPoster post) : request_(std::move(post)) {}
  // False, nothing done, while a collection runs. Otherwise `done` gets the
  // report on the user-interface thread; without a thread for it the report
  // is collected there, as it always could be.
  bool Start(std::function<void(MachineReport)> done);

 private:
  BackgroundRequest<std::optional<MachineReport>> request_;
};

}  // namespace ostrel
