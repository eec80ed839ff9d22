// The alert settings file "alerts" (u32 0, counted note recipients, counted
// mail recipients, u32 mail type, counted SMTP server, counted sender) as the
// alert dialog and the violation alerts read it.
#include "harness.h"
#include "serverlogs.h"
#include "server/alerts.h"

using namespace ostrel;
using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  AlertInfo info;
  const char* failure = nullptr;
  Parsed parsed = ParseAlertInfo(ByteView(data, size), info, &failure);
  FUZZ_CHECK((parsed == Parsed::All) == (failure == nullptr));
  if (parsed != Parsed::All) return 0;
  // A file that reads whole is written back as its own first bytes.
  auto encoded = EncodeAlertInfo(info);
  FUZZ_CHECK(encoded && encoded->size() <= size);
  FUZZ_CHECK(std::equal(encoded->begin() + 4, encoded->end(), data + 4));
  (void)BuildAlertNote(info.noteRecipients, 1, 2, 3);
  return 0;
}
