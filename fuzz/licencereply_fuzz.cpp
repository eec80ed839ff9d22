// The server's answer to GET_SOFTWARE_INFO, read as the console's licence
// client reads it from the connection. Every outcome is a whole table or
// exactly one box with what arrived before it; nothing is kept for a count
// or a length the reply does not bring.
#include <functional>

#include "console/inventory/licenceclient.h"
#include "harness.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExactReader reply{ByteView(data, size)};
  ReadExactFn read = std::ref(reply);
  // A small cap, so that the cap's own checks are reached too.
  LicenceFetchResult r = ReadLicenceReply(read, 4096);
  FUZZ_CHECK(r.ok == r.messages.empty());
  FUZZ_CHECK(r.messages.size() <= 1);
  std::size_t kept = 0;
  for (const LicenceItem& item : r.items) kept += kMinLicenceRecord + item.name.size() + item.installedOn.size();
  FUZZ_CHECK(kept + 8 <= reply.at || r.items.empty());
  FUZZ_CHECK(reply.at <= reply.bytes.size());
  return 0;
}
