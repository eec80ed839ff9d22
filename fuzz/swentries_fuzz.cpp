// SET_SOFTWARE_INFO after its credentials: u32 count, then per entry u8 alert
// flag, counted name, u32 licences, u32 alert limit, read from the request
// connection as the server reads them, checked against a licence store's
// names and applied to it.
#include "harness.h"
#include "protocol/codes.h"
#include "serverlogs.h"
#include "server/swinfo.h"

using namespace ostrel;
using namespace ostrel::server;

namespace {

const Bytes& Store() {
  static const Bytes store = [] {
    ByteWriter w;
    w.u32(0).u32(3);
    w.u8(0).str16("gcc").u32(0).u32(0xFFFFFFFF).u32(3).str32("");
    w.u8(1).str16("vim").u32(1).u32(1).u32(1).str32("pc1;");
    w.u8(1).str16("Zsh").u32(2).u32(2).u32(2).str32("pc1;pc2;");
    return w.take();
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  Connection conn;
  conn.sock = fuzz::FeedSocket(ByteView(data, size));
  if (!conn.sock) return 0;
  std::uint32_t count = 0;
  if (!conn.readU32(count) || count == 0 || count > kMaxSoftwareEntries) return 0;
  SoftwareEntries entries;
  if (ReadSoftwareEntry(conn, count, StoreNames(Store()), entries) != 0) {
    FUZZ_CHECK(entries.kept.empty() && entries.passedOver == 0);
    return 0;
  }
  // Every entry is kept or passed over, and only names of the store are kept.
  FUZZ_CHECK(entries.kept.size() + entries.passedOver == count);
  FUZZ_CHECK(entries.kept.size() <= 3);
  Bytes store = Store();
  std::vector<std::string> updated;
  int result = PatchLicenceStore(store, entries.kept, &updated);
  FUZZ_CHECK(result == 0 || result == ERR_FAILED);
  FUZZ_CHECK(updated.size() == entries.kept.size());
  // Only values change: the store keeps its size and its records.
  FUZZ_CHECK(store.size() == Store().size());
  SoftwareList list;
  FUZZ_CHECK(DecodeLicenceStore(store, list));
  FUZZ_CHECK(list.size() == 3);
  return 0;
}
