// The report of this machine: collects the probe's values into a
// MachineReport record (texts in the wire's Windows-1252) and builds the
// bytes the console uploads when the server asks for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/bytes.h"
#include "protocol/machinereport.h"

namespace ostrel {

struct LocalMachineOptions {
  std::string root = "/";                     // a fixture tree in tests
  std::optional<std::uint32_t> serverAddress;  // network byte order; picks the reported address
};

// One collection, made afresh on every call.
MachineReport CollectLocalMachine(const LocalMachineOptions& options = {});

// UTF-8 from the system to Windows-1252; a character without a form there
// becomes "?".
std::string ToWireText(std::string_view utf8);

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
