// The relay's first leg: the header buffer a console or Driftcard sends with
// a note (version, sender, the recipient lists) and the lists' names. A header
// that reads must go out on the second leg with the same fields.
#include "harness.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"
#include "server/msgprcs.h"

using namespace ostrel;
using namespace ostrel::server;

namespace {

// Every name of the list, each with its ";", as the relay lists the
// recipients it could not reach.
std::string AllFailed(const std::string& list) {
  std::string failed;
  for (const std::string& name : SplitNames(list)) {
    FUZZ_CHECK(!name.empty() && name.find(';') == std::string::npos);
    failed += name + ";";
  }
  FUZZ_CHECK(failed.size() <= list.size() + 1);
  return failed;
}

// The second leg's header carries the fields in the same order, version low
// byte first.
void CheckForwarded(const MessageRecord& record) {
  Bytes head = ConstructMessageBuffer(record);
  ByteReader r(head);
  FUZZ_CHECK(r.u16() == MESSAGE && r.u32() == record.messageId);
  const std::uint32_t h = r.u32();
  r.u32();
  r.u32();
  ByteReader header(r.raw(h));
  FUZZ_CHECK(r.ok());
  FUZZ_CHECK(header.u16() == record.version);
  FUZZ_CHECK(header.str16() == record.sender && header.str16() == record.to);
  FUZZ_CHECK(header.ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxNoteHeaderLength) return 0;  // the relay refuses longer headers unread
  MessageRecord record;
  if (!ParseNoteHeader(ByteView(data, size), record)) return 0;
  CheckForwarded(record);
  // The acknowledgement can always name every recipient as missed.
  FUZZ_CHECK(!ConstructAckBuffer(record, AllFailed(record.to), AllFailed(record.cc), AllFailed(record.bcc)).empty());
  return 0;
}
