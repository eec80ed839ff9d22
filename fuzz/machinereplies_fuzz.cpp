// The server's answers to a console's MACHINE_STATUS and MACHINE_INFO, read
// as the console reads them from the connection. The first byte picks the
// answer (even: MACHINE_STATUS, odd: MACHINE_INFO); the rest is the reply.
// Every outcome is either a result or exactly one box, never both.
#include "console/core/machineinforequest.h"
#include "console/core/machinelist.h"
#include "harness.h"

#include <functional>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool info = data[0] & 1;
  fuzz::ExactReader reply{ByteView(data + 1, size - 1)};
  ReadExactFn read = std::ref(reply);
  if (info) {
    MachineInfoResult r = ReadMachineInfoReply(read);
    FUZZ_CHECK(r.ok == r.messages.empty());
    FUZZ_CHECK(r.messages.size() <= 1);
    if (!r.ok) FUZZ_CHECK(!r.info && !r.software);
    if (r.software) FUZZ_CHECK(r.info.has_value());
  } else {
    MachineListResult r = ReadMachineStatusReply(read);
    FUZZ_CHECK(r.ok == r.messages.empty());
    FUZZ_CHECK(r.messages.size() <= 1);
    FUZZ_CHECK(r.ok == !r.entries.empty());
    for (const MachineEntry& e : r.entries) FUZZ_CHECK(e.name == DisplayPcName(e.name));
  }
  FUZZ_CHECK(reply.at <= reply.bytes.size());
  return 0;
}
