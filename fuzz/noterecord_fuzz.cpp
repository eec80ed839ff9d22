// The note record reader: a stream of stored records read one after the
// other as a note's stream "C" and the control buffer of a received note are.
// A record that reads must write back to bytes that read as the same record.
#include "harness.h"
#include "protocol/noterecord.h"

using namespace ostrel;

namespace {

void CheckRewrite(const NoteRecord& record) {
  auto written = WriteNoteRecord(record);
  if (!written) return;  // a tail-less record may grow past 65535 when written whole
  NoteRecord again;
  std::size_t at = 0;
  FUZZ_CHECK(ReadNoteRecord(*written, again, at));
  FUZZ_CHECK(at == written->size());
  FUZZ_CHECK(WriteNoteRecord(again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView bytes(data, size);
  std::size_t position = 0;
  for (int i = 0; i < 64 && position < size; ++i) {
    NoteRecord record;
    const std::size_t before = position;
    if (!ReadNoteRecord(bytes, record, position)) {
      FUZZ_CHECK(position == before);
      break;
    }
    FUZZ_CHECK(position > before && position <= size);
    CheckRewrite(record);
  }
  return 0;
}
