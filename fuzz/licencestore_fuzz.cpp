// The licence store "swinfo" (u32 0, u32 count, records of alert flag,
// counted name, installed, licences, alert limit, u32-counted PC names) as
// the refresh reads it and a SET_SOFTWARE_INFO patches it.
#include "harness.h"
#include "protocol/codes.h"
#include "serverlogs.h"
#include "server/swcount.h"
#include "server/swinfo.h"

using namespace ostrel;
using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  ByteView bytes(data, size);
  SoftwareList list;
  const bool whole = DecodeLicenceStore(bytes, list);
  if (whole && !list.empty()) {
    // What the store says, carried through a refresh that counts no machine
    // and read again, says the same.
    SoftwareCount none;
    FUZZ_CHECK(none.count({}, [](std::size_t) { return MachineFileBytes{}; }, 1));
    Bytes encoded;
    FUZZ_CHECK(none.table(list, BuildMode::Merge, std::size_t{1} << 30, encoded));
    SoftwareList again;
    FUZZ_CHECK(DecodeLicenceStore(encoded, again));
    FUZZ_CHECK(again.size() == list.size());
    for (const SWNode* n : list.sorted()) {
      const SWNode* m = again.find(n->swname);
      FUZZ_CHECK(m && m->licences == n->licences && m->alert_limit == n->alert_limit &&
                 m->alert_flag == n->alert_flag);
    }
  }
  Bytes store(data, data + size);
  std::vector<SoftwareEntry> entries = {{0, "vim", 5, 6}, {1, "", 0, 0}, {2, "Zsh", 0xFFFFFFFF, 1}};
  int result = PatchLicenceStore(store, entries, nullptr);
  FUZZ_CHECK(result == 0 || result == ERR_FAILED);
  FUZZ_CHECK(store.size() == size);
  return 0;
}
