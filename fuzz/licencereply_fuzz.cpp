// The server's answer to GET_SOFTWARE_INFO, read as the console's licence
// client reads it from the connection. Every outcome is a whole table or
// exactly one box with what arrived before it; nothing is kept for a count
// or a length the reply does not bring.
#include <cstring>

#include "console/inventory/licenceclient.h"
#include "harness.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView reply(data, size);
  std::size_t at = 0;
  ReadExactFn read = [&](void* buf, std::size_t n) {
    if (n > reply.size() - at) return false;
    if (n) std::memcpy(buf, reply.data() + at, n);
    at += n;
    return true;
  };
  // A small cap, so that the cap's own checks are reached too.
  LicenceFetchResult r = ReadLicenceReply(read, 4096);
  FUZZ_CHECK(r.ok == r.messages.empty());
  FUZZ_CHECK(r.messages.size() <= 1);
  std::size_t kept = 0;
  for (const LicenceItem& item : r.items) kept += kMinLicenceRecord + item.name.size() + item.installedOn.size();
  FUZZ_CHECK(kept + 8 <= at || r.items.empty());
  FUZZ_CHECK(at <= reply.size());
  return 0;
}
