// A remote-install job's body as the command port hands it over (u32
// sequence, str id, two u16-counted lists of strs), and the checks every
// path of it goes through before it could name a file.
#include "console/inventory/copyexecjob.h"
#include "console/inventory/installpolicy.h"
#include "harness.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CopyExecParse parse = ParseCopyExecJob(ByteView(data, size));
  FUZZ_CHECK(parse.head || !parse.lists);
  if (!parse.lists) return 0;
  RemoteInstallPolicy policy = MakeRemoteInstallPolicy(1, "10.0.0.1", "/srv/soft", "\\\\fs\\soft=/srv/soft");
  for (const auto* list : {&parse.job.copyFiles, &parse.job.runFiles}) {
    for (const std::string& path : *list) {
      FUZZ_CHECK(!path.empty());
      if (std::optional<std::string> local = LocalSource(policy, path))
        FUZZ_CHECK(local->starts_with("/srv/soft") && local->find("/../") == std::string::npos);
      if (std::optional<std::string> name = CopyName(path))
        FUZZ_CHECK(!name->empty() && *name != ".." && name->find('/') == std::string::npos);
    }
  }
  Bytes ack = BuildCopyExecAck(parse.job.sequence, parse.job.id, 0x1014);
  FUZZ_CHECK(ack.size() == 10 + parse.job.id.size());
  return 0;
}
