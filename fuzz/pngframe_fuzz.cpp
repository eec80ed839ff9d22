// A PNG cut to what its decoder needs. Whatever bytes come, the copy begins
// with the file's signature and header, ends with the end chunk, and holds
// at most one palette, one transparency table and the frame's bytes in
// stored blocks, however much the file holds or its image data inflates to.
#include "console/notes/format/pngframe.h"
#include "harness.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const std::optional<Bytes> cut = PngCutToFrame(input);
  if (!cut) return 0;
  constexpr std::size_t kHead = 8 + 25, kEnd = 12;
  FUZZ_CHECK(cut->size() >= kHead + 12 + kEnd && size >= kHead);
  FUZZ_CHECK(std::equal(cut->begin(), cut->begin() + kHead, input.begin()));
  const std::uint8_t* h = cut->data() + 16;
  const std::optional<std::uint64_t> frame = PngFrameBytes(LoadBig32(h), LoadBig32(h + 4), h[8], h[9], h[12]);
  FUZZ_CHECK(frame.has_value());
  // The tables with their chunks' frames; the zlib header, a stored block
  // header for every 65535 bytes, the Adler-32.
  const std::uint64_t most = kHead + (768 + 12) + (256 + 12) + 12 + 2 + *frame + 5 * (*frame / 65535 + 1) + 4 + kEnd;
  FUZZ_CHECK(cut->size() <= most);
  return 0;
}
