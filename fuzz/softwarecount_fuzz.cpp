// A stored machine report as the licence table counts it: each name of its
// software block is one installation on the PC the report names.
#include "harness.h"
#include "protocol/machinereport.h"
#include "serverlogs.h"
#include "server/swinfo.h"

using namespace ostrel;
using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  ByteView report(data, size);
  SoftwareList list;
  CountReport(report, "file", list, BuildMode::Fresh);
  std::uint64_t installed = 0;
  for (const SWNode* n : list.sorted()) {
    FUZZ_CHECK(n->installed >= 1 && n->licences == n->installed && n->alert_limit == n->installed);
    installed += n->installed;
  }
  // A report whose software block reads whole counts every one of its names.
  auto blocks = SplitReportBlocks(report);
  if (blocks && blocks->size() >= 2)
    if (auto names = ParseSoftwareBlock((*blocks)[1])) FUZZ_CHECK(installed == names->size());
  return 0;
}
