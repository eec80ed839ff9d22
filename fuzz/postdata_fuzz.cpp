// "PostData" as a whole file, as the note store reads it at start: whatever
// bytes come, the image holds no more than the file; the note numbers over
// its listing come out; and a file that reads takes changes where it lies
// (a stream replaced across the small-stream cut-off, one removed, one
// added, committed) and reads back as its image with those changes, its
// other elements as they were. One that opens with streams that cannot be
// read keeps the others through a commit.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/notes/format/compoundfile.h"
#include "console/notes/format/compoundfilereader.h"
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
  if (a.name != b.name || a.storage != b.storage || a.data != b.data || a.children.size() != b.children.size() ||
      (a.storage && a.classId != b.classId))
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!SameElements(a.children[i], b.children[i])) return false;
  return true;
}

// Names that the store finds again as they are: none empty or with a zero,
// no two alike but for case in one storage.
bool PlainNames(const CompoundElement& e) {
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    const CompoundElement& c = e.children[i];
    if (c.name.empty() || c.name.find('\0') != std::string::npos) return false;
    if (i > 0 && !CompoundNameLess(e.children[i - 1].name, c.name)) return false;
    if (!PlainNames(c)) return false;
  }
  return true;
}

// A folder of this process's own for the file, removed when it ends (its
// name in plain bytes, which outlive the program's objects).
std::string Folder() {
  static char dir[] = "/tmp/postdata-fuzz-XXXXXX";
  static const bool made = [] {
    FUZZ_CHECK(::mkdtemp(dir));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)made;
  return dir;
}

Bytes ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  Bytes bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  FUZZ_CHECK(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  return bytes;
}

// The image with what Edit does to the file.
void Apply(CompoundElement& root, const std::string& name, const Bytes* data) {
  auto it = std::find_if(root.children.begin(), root.children.end(),
                         [&](const CompoundElement& e) { return e.name == name; });
  if (!data) {
    if (it != root.children.end()) root.children.erase(it);
    return;
  }
  if (it == root.children.end()) {
    CompoundElement e;
    e.name = name;
    it = root.children.insert(std::lower_bound(root.children.begin(), root.children.end(), name,
                                               [](const CompoundElement& c, const std::string& n) {
                                                 return CompoundNameLess(c.name, n);
                                               }),
                              std::move(e));
  }
  it->data = *data;
}

// The input as the store's file.
std::string PutFile(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/PostData";
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size));
  ::close(fd);
  return path;
}

// A file the store opens though some of its streams cannot be read: a
// stream added and committed reads back, and so does every stream that
// read before, as it was. (Syncs are left out: they cost time and change
// nothing here.)
void EditAroundUnreadable(const std::uint8_t* data, std::size_t size) {
  const std::string path = PutFile(data, size);
  FileWrites writes{FileWrites::Direct().write, [](int) { return true; }};
  std::vector<std::pair<std::string, Bytes>> readable;
  const std::string name = "Added";
  const Bytes added(5000, 0x3C);
  {
    CompoundFile file(writes);
    if (file.Open(path) != CompoundFile::OpenResult::Opened) return;
    for (const CompoundStore::Entry& e : file.List()) {
      if (e.name == name) return;
      if (!e.stream || e.unreadable) continue;
      std::optional<Bytes> bytes = file.Read(e.name);
      FUZZ_CHECK(bytes);
      readable.push_back({e.name, std::move(*bytes)});
    }
    FUZZ_CHECK(file.Write(name, added));
    FUZZ_CHECK(file.Commit());
  }
  CompoundFile again(writes);
  FUZZ_CHECK(again.Open(path) == CompoundFile::OpenResult::Opened);
  FUZZ_CHECK(again.Read(name) == added);
  for (const auto& [n, bytes] : readable) FUZZ_CHECK(again.Read(n) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<CompoundElement> image = ParseCompoundFile(ByteView(data, size));
  if (!image) {
    // The reader sees whole 512-byte pieces only (a file's sectors are 512
    // or 4096 bytes): inputs that differ past the last whole one read alike,
    // and the corpus replay, which runs every prefix, tries each file once.
    if (size % 512 == 0) EditAroundUnreadable(data, size);
    return 0;
  }
  FUZZ_CHECK(Held(*image) <= size);
  std::vector<CompoundStore::Entry> listing;
  for (const CompoundElement& e : image->children) listing.push_back({e.name, !e.storage, e.data.size()});
  (void)NextNoteNumber(listing);
  if (!PlainNames(*image)) return 0;

  const std::string path = PutFile(data, size);
  CompoundFile file;
  FUZZ_CHECK(file.Open(path) == CompoundFile::OpenResult::Opened);
  // The first stream of the root changes size across the cut-off between
  // small and regular sectors, the last element goes, a note is added.
  const Bytes small(100, 0x5A), large(4200, 0xA5);
  for (const CompoundElement& e : image->children) {
    if (e.storage) continue;
    const Bytes& to = e.data.size() < 4096 ? large : small;
    FUZZ_CHECK(file.Write(e.name, to));
    Apply(*image, e.name, &to);
    break;
  }
  if (!image->children.empty()) {
    const std::string last = image->children.back().name;
    FUZZ_CHECK(file.Remove(last));
    Apply(*image, last, nullptr);
  }
  const std::string note = NoteStreamName('C', 4242);
  if (std::none_of(image->children.begin(), image->children.end(), [&](const CompoundElement& e) {
        return !CompoundNameLess(e.name, note) && !CompoundNameLess(note, e.name);
      })) {
    FUZZ_CHECK(file.Write(note, small));
    Apply(*image, note, &small);
  }
  FUZZ_CHECK(file.Commit());
  std::optional<CompoundElement> again = ParseCompoundFile(ReadFile(path));
  FUZZ_CHECK(again && SameElements(*image, *again));
  return 0;
}
