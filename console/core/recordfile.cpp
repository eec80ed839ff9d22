// The keyed record file. The file is small (a handful of saved queries), so
// every call reads it whole, checks every record head against the bytes that
// are really there, and a write builds the new image and swaps it in.
#include "console/core/recordfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <limits>
#include <vector>

#include "console/core/startdir.h"
#include "platform/atomicfile.h"
#include "platform/fileio.h"

namespace ostrel {
namespace {

constexpr std::uint8_t kLive = 0;
constexpr std::uint8_t kFree = 1;
constexpr std::size_t kHeadSize = 7;
constexpr std::size_t kKeyOffset = 1;
constexpr std::size_t kLengthOffset = 3;
constexpr mode_t kFileMode = 0600;  // the user's own saved queries

struct RecordHead {
  std::size_t offset = 0;
  bool live = false;
  std::uint16_t key = 0;
  std::uint32_t length = 0;
};

struct FileImage {
  int openError = 0;  // why the file could not be opened; 0 when it was
  Bytes bytes;
};

bool ReadAll(int fd, Bytes& out) {
  std::optional<std::string> text = ReadToEnd(fd, std::numeric_limits<std::size_t>::max() / 2);
  if (!text) return false;
  ByteView bytes = AsBytes(*text);
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// The whole file. A file that cannot be opened gives an empty image with the
// reason; one that opened but could not be read gives none.
std::optional<FileImage> ReadImage(const std::string& path) {
  FileImage image;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    image.openError = errno;
    return image;
  }
  bool ok = ReadAll(fd, image.bytes);
  ::close(fd);
  if (!ok) return std::nullopt;
  return image;
}

// Every record head of the image in file order; none when a record runs past
// the end or its flag is neither live nor free. A length is only compared
// with the bytes left, never used to allocate.
std::optional<std::vector<RecordHead>> ParseRecords(ByteView image) {
  std::vector<RecordHead> heads;
  ByteReader r(image);
  while (!r.atEnd()) {
    RecordHead h;
    h.offset = r.position();
    std::uint8_t flag = r.u8();
    if (flag != kLive && flag != kFree) return std::nullopt;
    h.live = flag == kLive;
    h.key = r.u16();
    h.length = r.u32();
    r.skip(h.length);
    if (!r.ok()) return std::nullopt;
    heads.push_back(h);
  }
  return heads;
}

struct ParsedFile {
  FileImage image;
  std::vector<RecordHead> heads;
};

std::optional<ParsedFile> Parse(std::optional<FileImage> image) {
  if (!image) return std::nullopt;
  auto heads = ParseRecords(image->bytes);
  if (!heads) return std::nullopt;
  return ParsedFile{std::move(*image), std::move(*heads)};
}

// The lowest key that no live record holds, for when counting up from the
// largest would wrap round onto keys in use.
std::optional<std::uint16_t> LowestUnusedKey(const std::vector<RecordHead>& heads) {
  std::bitset<0x10000> used;
  for (const RecordHead& h : heads)
    if (h.live) used.set(h.key);
  for (std::size_t key = 0; key < used.size(); ++key)
    if (!used.test(key)) return static_cast<std::uint16_t>(key);
  return std::nullopt;
}

ByteView Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return ByteView(bytes).subspan(from, to - from);
}

void AppendRecord(ByteWriter& w, std::uint16_t key, ByteView data) {
  w.u8(kLive).u16(key).u32(static_cast<std::uint32_t>(data.size())).raw(data);
}

// The image with the record `old` replaced by the new data, by the same
// placement rules an in-place update of the file follows.
Bytes Replace(const Bytes& bytes, const RecordHead& old, std::uint16_t key, ByteView data) {
  const std::size_t at = old.offset;
  const std::size_t oldEnd = at + kHeadSize + old.length;
  const std::uint64_t m = old.length;
  const std::uint64_t n = data.size();
  ByteWriter w;
  if (n == m) {
    w.raw(Slice(bytes, 0, at + kHeadSize)).raw(data);
  } else if (n < m && m - n >= kHeadSize) {
    // The new data in the old place; what is left over becomes a free
    // record. Its key bytes are whatever old data lies there.
    const std::size_t rest = at + kHeadSize + n;
    w.raw(Slice(bytes, 0, at + kLengthOffset)).u32(static_cast<std::uint32_t>(n)).raw(data);
    w.u8(kFree).raw(Slice(bytes, rest + kKeyOffset, rest + kLengthOffset));
    w.u32(static_cast<std::uint32_t>(m - n - kHeadSize));
    w.raw(Slice(bytes, rest + kHeadSize, oldEnd));
  } else {
    // Too long for the old place, or the space left over could not hold a
    // record head: free the old record and append the new one.
    w.raw(Slice(bytes, 0, at)).u8(kFree).raw(Slice(bytes, at + 1, bytes.size()));
    AppendRecord(w, key, data);
    return w.take();
  }
  w.raw(Slice(bytes, oldEnd, bytes.size()));
  return w.take();
}

}  // namespace

std::optional<std::uint16_t> KeyedRecordFile::GetNextRecordKey() const {
  auto file = Parse(ReadImage(StartPath(fileName_)));
  if (!file) return std::nullopt;
  if (file->image.bytes.empty()) return 0;
  // A file of free records only counts from 0 as well, and so gives 1.
  std::uint16_t largest = 0;
  for (const RecordHead& h : file->heads)
    if (h.live) largest = std::max(largest, h.key);
  if (largest < std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(largest + 1);
  return LowestUnusedKey(file->heads);
}

bool KeyedRecordFile::WriteKeyedRecord(std::uint16_t key, ByteView data) const {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  const std::string path = StartPath(fileName_);
  auto file = Parse(ReadImage(path));
  // A file that exists but cannot be read must not be replaced by one that
  // holds only the new record.
  if (!file || (file->image.openError != 0 && file->image.openError != ENOENT)) return false;
  const Bytes& bytes = file->image.bytes;
  auto same = std::find_if(file->heads.begin(), file->heads.end(),
                           [key](const RecordHead& h) { return h.live && h.key == key; });
  Bytes updated;
  if (same == file->heads.end()) {
    ByteWriter w;
    w.raw(bytes);
    AppendRecord(w, key, data);
    updated = w.take();
  } else {
    updated = Replace(bytes, *same, key, data);
  }
  return ReplaceFileAtomically(path, AsString(updated), kFileMode);
}

std::optional<std::vector<KeyedRecord>> KeyedRecordFile::ReadKeyedRecords() const {
  auto file = Parse(ReadImage(StartPath(fileName_)));
  if (!file) return std::nullopt;
  std::vector<KeyedRecord> records;
  if (file->image.openError != 0) return records;
  for (const RecordHead& h : file->heads) {
    if (!h.live) continue;
    ByteView data = ByteView(file->image.bytes).subspan(h.offset + kHeadSize, h.length);
    records.push_back({h.key, Bytes(data.begin(), data.end())});
  }
  return records;
}

bool ClearSavedQueries() { return ::unlink(StartPath(kQueryDataFile).c_str()) == 0 || errno == ENOENT; }

}  // namespace ostrel
