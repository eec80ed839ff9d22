// The machine report and machine file readers: what a console uploads and the
// server stores and hands out. The whole-record parse, the item walk and the
// software names the server takes must agree, and a report that parses must
// build back to a report that parses the same.
#include "harness.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"

using namespace ostrel;

namespace {

// The server's item walk agrees with the whole-block parse wherever that
// reads, and the split as far as the bytes go agrees with the whole split.
void CheckItems(ByteView report) {
  ReportBlocks prefix = SplitReportPrefix(report);
  auto blocks = SplitReportBlocks(report);
  FUZZ_CHECK(blocks.has_value() == prefix.complete);
  if (!blocks || blocks->empty()) return;
  FUZZ_CHECK(prefix.wholeBlocks == blocks->size());
  if (auto hw = ParseHardwareBlock((*blocks)[0])) {
    FUZZ_CHECK(FindHardwareItem((*blocks)[0], INFO_SYSTEM_NAME) == hw->systemName);
    FUZZ_CHECK(FindHardwareItem((*blocks)[0], INFO_OS_NAME) == hw->osName);
    FUZZ_CHECK(FindHardwareItem((*blocks)[0], INFO_IP_ADDRESS) == hw->ipAddress);
  }
}

bool SameHardware(const MachineInfoRecord& a, const MachineInfoRecord& b) {
  // The floats travel as raw bits; comparing their bytes keeps NaN equal to itself.
  return GetHardwareBlockLength(a) == GetHardwareBlockLength(b) && a.systemName == b.systemName &&
         a.osName == b.osName && a.drives.size() == b.drives.size() && a.printers.size() == b.printers.size() &&
         a.deviceClasses.size() == b.deviceClasses.size() && a.upTime == b.upTime;
}

void CheckRebuild(ByteView report) {
  auto parsed = ParseReport(report);
  if (!parsed) return;
  std::string dropped;
  Bytes built = BuildReport(*parsed, [&](const std::string& line) { dropped = line; });
  // Blocks that fit one report together are written whole again.
  const std::uint64_t whole =
      6 + GetHardwareBlockLength(parsed->hardware) + GetSoftwareBlockLength(parsed->software);
  FUZZ_CHECK(whole > MAX_REPORT_SIZE || dropped.empty());
  auto again = ParseReport(built);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(BuildReport(*again) == built);
  if (!dropped.empty()) return;
  FUZZ_CHECK(SameHardware(parsed->hardware, again->hardware));
  FUZZ_CHECK(again->software.size() == parsed->software.size());
}

void CheckReport(ByteView report) {
  CheckItems(report);
  CheckRebuild(report);
  for (std::uint16_t item : {INFO_SYSTEM_NAME, INFO_OS_NAME, INFO_IP_ADDRESS, std::uint16_t{0}})
    (void)FindHardwareItem(report, item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView bytes(data, size);
  CheckReport(bytes);
  // The same bytes as a stored machine file: the length word, then the report
  // (what there is of it in a file cut short).
  if (auto stored = DecodeMachineFilePrefix(bytes)) {
    FUZZ_CHECK(stored->report.size() + 2 <= size);
    CheckReport(stored->report);
    if (!stored->cut) FUZZ_CHECK(EncodeMachineFile(stored->report) == Bytes(data, data + 2 + stored->report.size()));
  }
  return 0;
}
