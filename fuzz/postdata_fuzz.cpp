// "PostData" as a whole file, as the note store reads it at start: whatever
// bytes come, the image holds no more than the file; the note numbers over
// its listing come out; and the image written again through libgsf (as every
// commit writes it) is a file that reads back to the same elements.
#include <sys/mman.h>
#include <unistd.h>

#include "console/notes/compoundfile.h"
#include "console/notes/notestreams.h"
#include "harness.h"

using namespace ostrel;

namespace {

std::uint64_t Held(const CompoundElement& e) {
  std::uint64_t n = e.data.size();
  for (const CompoundElement& c : e.children) n += Held(c);
  return n;
}

bool SameElements(const CompoundElement& a, const CompoundElement& b) {
  if (a.name != b.name || a.storage != b.storage || a.data != b.data || a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!SameElements(a.children[i], b.children[i])) return false;
  return true;
}

// What the image's names may be for libgsf to write them as they are: a
// name with a zero in it, or two alike in one storage, is not one the suite
// or any honest writer makes.
bool PlainNames(const CompoundElement& e) {
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    const CompoundElement& c = e.children[i];
    if (c.name.empty() || c.name.find('\0') != std::string::npos) return false;
    if (i > 0 && !CompoundNameLess(e.children[i - 1].name, c.name)) return false;
    if (!PlainNames(c)) return false;
  }
  return true;
}

Bytes WrittenAgain(const CompoundElement& image) {
  static int fd = ::memfd_create("postdata", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0 && ::ftruncate(fd, 0) == 0);
  FUZZ_CHECK(WriteCompoundFile(image, fd));
  Bytes bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  FUZZ_CHECK(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<CompoundElement> image = ParseCompoundFile(ByteView(data, size));
  if (!image) return 0;
  FUZZ_CHECK(Held(*image) <= size);
  std::vector<CompoundStore::Entry> listing;
  for (const CompoundElement& e : image->children) listing.push_back({e.name, !e.storage, e.data.size()});
  (void)NextNoteNumber(listing);
  if (!PlainNames(*image)) return 0;
  std::optional<CompoundElement> again = ParseCompoundFile(WrittenAgain(*image));
  FUZZ_CHECK(again && SameElements(*image, *again));
  return 0;
}
