// CSysInfoExporter: the export of machine reports. It asks the server for
// one machine's report after the other through a machine-information
// request of its own, writes each machine's rows into the worksheet model
// as its report arrives (while the next one travels), and after the last
// machine writes the workbook once, on a worker of its own so that the
// user interface stays alive through a large write. A machine whose report
// cannot be fetched, or that has no stored report, gets no rows and is
// named at the end: the export never stops on one machine, and it always
// finishes. User-interface thread only;
// the workers hand their results there. Destroying the exporter stops its
// request and waits for a write under way.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/core/machineinforequest.h"
#include "console/inventory/reportexport.h"
#include "console/inventory/sheetmodel.h"

namespace ostrel {

struct ExportOutcome {
  bool written = false;
  std::string why;                   // when not written: the writer's reason
  std::vector<std::string> leftOut;   // machines (wire text) whose report could not be fetched
  std::vector<std::string> noReport;  // machines (wire text) the server keeps no report of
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
  // Asks for the first machine still to fetch; one that cannot be asked
  // for is left out. False when none is left.
  bool RequestNext();
  void OnMachineInfoReady(const MachineInfoResult& result);
  void Finish();
  void OnWritten(bool written, std::string why);

  // What the workbook's write came to; a writer that could not start wrote nothing.
  struct Written {
    bool ok = false;
    std::string why = "the workbook's writer could not start";
  };

  CMachineInfoRequest request_;
  BackgroundRequest<Written> writer_;
  ReportExportOptions options_;
  std::deque<std::string> names_;  // the first is the one asked for
  std::string path_;
  SheetModel sheet_;
  int nextRow_ = 1;
  std::vector<std::string> leftOut_;
  std::vector<std::string> noReport_;
  Done done_;
  bool running_ = false;
};

}  // namespace ostrel
