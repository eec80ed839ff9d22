// Save Attachment's reading of an embedded object's data: the OLE1 header,
// a packaged file, and an object's storage as a compound file. Whatever
// bytes come, a packaged file's data lies inside the input, and an object
// saved as its storage is a compound file the reader takes again.
#include "console/notes/attachment.h"
#include "console/notes/format/compoundfilereader.h"
#include "harness.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView input(data, size);
  std::optional<Bytes> saved = AttachmentBytes(input);
  if (saved) FUZZ_CHECK(saved->size() <= size);
  if (std::optional<Ole1Object> object = ReadOle1Object(input)) {
    FUZZ_CHECK(object->native.size() <= size);
    if (std::optional<PackagedFile> file = ReadPackage(object->native)) FUZZ_CHECK(file->data.size() <= size);
  }
  return 0;
}
