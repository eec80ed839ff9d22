// The export of machine reports: the fetch loop and the one write.
#include "console/inventory/sysinfoexporter.h"

#include <utility>

#include "console/inventory/xlsxfile.h"

namespace ostrel {

CSysInfoExporter::CSysInfoExporter(RequestEndpointFn server, UiPoster post, RequestOptions options)
    : request_(std::move(server), post, options), writer_(post) {}

bool CSysInfoExporter::Start(std::vector<std::string> names, std::string path, Done done) {
  // An export starts only with a non-empty list while none is running; all state left from an
  // earlier export is reset below.
  if (names.empty() || running_) return false;
  names_.assign(names.begin(), names.end());
  path_ = std::move(path);
  done_ = std::move(done);
  sheet_ = SheetModel();
  leftOut_.clear();
  noReport_.clear();
  WriteReportHeaderRow(sheet_);
  // The header took row 1, so the first machine starts on row 2.
  nextRow_ = 2;
  running_ = true;
  // running_ is already set here, so when no machine can be asked for, Finish still writes a
  // header-only workbook and done still runs.
  if (!RequestNext()) Finish();
  return true;
}

bool CSysInfoExporter::RequestNext() {
  while (!names_.empty()) {
    // The asked name stays at the front of names_ until its answer arrives. A name whose request
    // cannot start moves to leftOut_.
    if (request_.Start(names_.front(), [this](const MachineInfoResult& result) { OnMachineInfoReady(result); }))
      return true;
    leftOut_.push_back(names_.front());
    names_.pop_front();
  }
  return false;
}

void CSysInfoExporter::OnMachineInfoReady(const MachineInfoResult& result) {
  // The name is taken before RequestNext, which reads the front and may pop it.
  const std::string name = std::move(names_.front());
  names_.pop_front();
  // The next machine is asked for first: its report travels while these
  // rows are written. (The answer in hand is the request's own copy.)
  const bool asked = RequestNext();
  if (!result.ok)
    leftOut_.push_back(name);
  else if (!result.info && !result.software)
    noReport_.push_back(name);  // the server answered with no blocks
  else
    nextRow_ = WritePC(sheet_, nextRow_, name, result.info ? &*result.info : nullptr,
                       result.software ? &*result.software : nullptr, options_);
  if (!asked) Finish();
}

void CSysInfoExporter::Finish() {
  // The finished sheet moves into a shared const object that the worker only reads, and sheet_ is
  // emptied.
  auto sheet = std::make_shared<const SheetModel>(std::move(sheet_));
  sheet_ = SheetModel();
  writer_.start(
      [sheet, path = path_](CancelToken&) {
        std::optional<std::string> why = WriteXlsx(*sheet, path);
        return Written{!why, why.value_or("")};
      },
      [this](Written written) { OnWritten(written.ok, std::move(written.why)); });
}

void CSysInfoExporter::OnWritten(bool written, std::string why) {
  ExportOutcome outcome;
  outcome.written = written;
  outcome.why = std::move(why);
  // exchange empties both lists. running_ goes false and done_ is moved out before the call, so
  // done runs once and may start a new export.
  outcome.leftOut = std::exchange(leftOut_, {});
  outcome.noReport = std::exchange(noReport_, {});
  running_ = false;
  if (Done done = std::move(done_)) done(outcome);
}

}  // namespace ostrel
