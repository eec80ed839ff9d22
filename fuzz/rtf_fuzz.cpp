// The note body's RTF reader: any bytes read into a document, and a document
// written and read again settles after one round: what the writer makes of
// it once, it makes of it again. Writing a body straight from the reader,
// without a model, gives what writing its model gives.
#include "console/notes/rtfreader.h"
#include "console/notes/rtfwriter.h"
#include "harness.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RtfLimits limits;
  limits.maxPictureBytes = 1 << 16;
  limits.maxTotalBytes = 1 << 20;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool complete = false;
  RtfDocument doc = ReadRtf(input, limits, &complete);
  const std::string first = WriteRtf(doc);
  if (complete) FUZZ_CHECK(PrependToRtf({}, input, limits) == first);
  const std::string second = WriteRtf(ReadRtf(first, limits));
  FUZZ_CHECK(WriteRtf(ReadRtf(second, limits)) == second);
  return 0;
}
