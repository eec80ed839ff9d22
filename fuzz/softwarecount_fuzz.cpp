// A stored report as the licence table counts it: each name of its software
// block is one installation on the PC the report names.
#include <algorithm>

#include "harness.h"
#include "protocol/machinereport.h"
#include "serverlogs.h"
#include "server/swcount.h"

using namespace ostrel;
using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  ByteView report(data, std::min<std::size_t>(size, 65535));
  ByteWriter file;
  file.u16(static_cast<std::uint16_t>(report.size())).raw(report);
  const std::vector<std::string> names = {"file"};
  SoftwareCount count;
  FUZZ_CHECK(count.count(
      names, [&](std::size_t) { return MachineFileBytes{MachineFileStatus::Ok, file.bytes(), 0}; }, 1));
  const SoftwareList none;
  Bytes table;
  FUZZ_CHECK(count.table(none, BuildMode::Fresh, std::size_t{1} << 30, table));
  std::uint64_t installed = 0;
  FUZZ_CHECK(ForEachLicenceRecord(table, [&](const LicenceRecordView& v) {
    FUZZ_CHECK(v.installed >= 1 && v.licences == v.installed && v.alert_limit == v.installed);
    installed += v.installed;
    return true;
  }));
  // A report whose software block reads whole counts every one of its names.
  auto blocks = SplitReportBlocks(report);
  if (blocks && blocks->size() >= 2)
    if (auto software = ParseSoftwareBlock((*blocks)[1])) FUZZ_CHECK(installed == software->size());
  return 0;
}
