// CSysInfoExporter: the export of machine reports. It asks the server for
// one machine's report after the other through a machine-information
// request of its own, writes each machine's rows into the worksheet model
// as its report arrives, and after the last machine writes the workbook
// once. A machine whose report cannot be fetched is left out and named at
// the end: the export never stops on one machine, and it always finishes.
// User-interface thread only; the requests' workers hand their answers
// there.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/core/machineinforequest.h"
#include "console/inventory/reportexport.h"
#include "console/inventory/sheetmodel.h"

namespace ostrel {

struct ExportOutcome {
  bool written = false;
  std::string why;                   // when not written: the writer's reason
  std::vector<std::string> leftOut;  // machines (wire text) whose report could not be fetched
};

class CSysInfoExporter {
 public:
  using Done = std::function<void(const ExportOutcome&)>;

  CSysInfoExporter(RequestEndpointFn server, UiPoster post, RequestOptions options = {});
  virtual ~CSysInfoExporter() = default;

  void SetOptions(const ReportExportOptions& options) { options_ = options; }
  // False at once for an empty list or while an export runs. Else the
  // export starts: `done` runs once, after the workbook was written or not.
  bool Start(std::vector<std::string> names, std::string path, Done done);
  bool IsRunning() const { return running_; }

 private:
  void RequestNext();
  void OnMachineInfoReady(const MachineInfoResult& result);
  void Advance();
  void Finish();

  CMachineInfoRequest request_;
  ReportExportOptions options_;
  std::deque<std::string> names_;  // the first is the one being fetched
  std::string path_;
  SheetModel sheet_;
  int nextRow_ = 1;
  std::vector<std::string> leftOut_;
  Done done_;
  bool running_ = false;
};

}  // namespace ostrel
