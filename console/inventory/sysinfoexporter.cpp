// The export of machine reports: the fetch loop and the one write.
#include "console/inventory/sysinfoexporter.h"

namespace ostrel {

CSysInfoExporter::CSysInfoExporter(RequestEndpointFn server, UiPoster post, RequestOptions options)
    : request_(std::move(server), std::move(post), options) {}

bool CSysInfoExporter::Start(std::vector<std::string> names, std::string path, Done done) {
  if (names.empty() || running_) return false;
  names_.assign(names.begin(), names.end());
  path_ = std::move(path);
  done_ = std::move(done);
  sheet_ = SheetModel();
  leftOut_.clear();
  WriteReportHeaderRow(sheet_);
  nextRow_ = 2;
  running_ = true;
  RequestNext();
  return true;
}

void CSysInfoExporter::RequestNext() {
  // The request is idle here: its last answer has just been handed over.
  if (!request_.Start(names_.front(), [this](const MachineInfoResult& result) { OnMachineInfoReady(result); })) {
    leftOut_.push_back(names_.front());
    Advance();
  }
}

void CSysInfoExporter::OnMachineInfoReady(const MachineInfoResult& result) {
  if (result.ok)
    nextRow_ = WritePC(sheet_, nextRow_, names_.front(), request_.GetMachineInfo(), request_.GetSoftwareList(),
                       options_);
  else
    leftOut_.push_back(names_.front());
  Advance();
}

void CSysInfoExporter::Advance() {
  names_.pop_front();
  if (names_.empty())
    Finish();
  else
    RequestNext();
}

void CSysInfoExporter::Finish() {
  ExportOutcome outcome;
  std::optional<std::string> why = WriteXlsx(sheet_, path_);
  outcome.written = !why;
  outcome.why = why.value_or("");
  outcome.leftOut = std::move(leftOut_);
  sheet_ = SheetModel();
  running_ = false;
  if (Done done = std::move(done_)) done(outcome);
}

}  // namespace ostrel
