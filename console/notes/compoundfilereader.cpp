// Reading a compound file's bytes into its image. libgsf writes the file but
// does not read it here: it walks the directory by recursion (a storage whose
// elements are chained one after the other, the shape libgsf itself writes,
// overflows the stack past some tens of thousands of them), it reaches each
// element through a list from its start (so reading n elements costs n²/2
// steps: 49 s for the 131,072 streams of a full note store), and it follows a
// stream's sector chain without asking whether another stream claims the
// same sectors (so a file of a few megabytes can claim gigabytes).
//
// This reader walks the directory and every chain without recursion, in time
// that grows with the file, and refuses a sector or an element claimed twice,
// a chain that leaves the file or is shorter than its stream, and storages
// nested too deep. Every stream of the image lies in sectors of its own, so
// the image is never larger than the file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/notes/compoundfile.h"

namespace ostrel {
namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFat = 109;  // FAT sectors named in the header itself
constexpr std::size_t kEntrySize = 128;
constexpr unsigned kMiniShift = 6;
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint16_t kMaxNameBytes = 64;
// Storages inside storages: no file the suite writes goes deeper than one.
constexpr int kMaxDepth = 32;

// Header fields.
constexpr std::size_t kMajorVersion = 0x1A, kByteOrder = 0x1C, kSectorShift = 0x1E, kMiniSectorShift = 0x20,
                      kFatCount = 0x2C, kFirstDirectory = 0x30, kCutoff = 0x38, kFirstMiniFat = 0x3C,
                      kMiniFatCount = 0x40, kFirstDifat = 0x44, kDifatCount = 0x48, kDifat = 0x4C;
// Directory entry fields.
constexpr std::size_t kNameLength = 0x40, kType = 0x42, kLeft = 0x44, kRight = 0x48, kChild = 0x4C,
                      kClassId = 0x50, kStart = 0x74, kSize = 0x78;
enum : std::uint8_t { kStorage = 1, kStream = 2, kRoot = 5 };

using Chain = std::vector<std::uint32_t>;

// A sector table (the FAT or the mini FAT) and which of its sectors a chain
// has taken so far.
struct Table {
  std::vector<std::uint32_t> next;
  std::vector<bool> taken;
};

// Takes one sector of the table for a chain; false when it is not in the
// table or already taken.
bool Take(Table& table, std::uint32_t s) {
  if (s >= table.next.size() || table.taken[s]) return false;
  table.taken[s] = true;
  return true;
}

// Follows a chain, taking every sector of it; none when it leaves the table
// or meets a sector already taken (a loop, or another's sector).
std::optional<Chain> Follow(Table& table, std::uint32_t start) {
  Chain chain;
  for (std::uint32_t s = start; s != kEndOfChain; s = table.next[s]) {
    if (!Take(table, s)) return std::nullopt;
    chain.push_back(s);
  }
  return chain;
}

// Whether `count` sectors of 2^shift bytes hold `size` bytes.
bool Holds(std::size_t count, unsigned shift, std::uint64_t size) {
  return (static_cast<std::uint64_t>(count) << shift) >= size;
}

// A name as the file keeps it (UTF-16) in UTF-8; a lone surrogate becomes
// U+FFFD.
std::string NameToUtf8(const std::uint8_t* p, std::size_t units) {
  std::string out;
  auto put = [&out](std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = LoadU16(p + 2 * i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      std::uint32_t low = LoadU16(p + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    put(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

class Reader {
 public:
  explicit Reader(ByteView file) : file_(file) {}

  std::optional<CompoundElement> Read() {
    if (!ReadHeader() || !ReadFat() || !ReadDirectory() || !ReadMiniStream()) return std::nullopt;
    return ReadTree();
  }
  const char* why() const { return why_; }

 private:
  bool Fail(const char* why) {
    why_ = why;
    return false;
  }
  std::uint16_t U16(std::size_t at) const { return LoadU16(&file_[at]); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
  }
  std::size_t SectorSize() const { return std::size_t{1} << shift_; }
  std::size_t SectorAt(std::uint32_t s) const { return (static_cast<std::size_t>(s) + 1) << shift_; }
  std::size_t EntryAt(std::uint32_t e) const {
    const std::size_t perSector = SectorSize() / kEntrySize;
    return SectorAt(directory_[e / perSector]) + kEntrySize * (e % perSector);
  }
  // The stream sizes of version 3 files are 32 bits wide, and so are those
  // the suite reads.
  std::uint64_t SizeOf(std::size_t entry) const { return U32(entry + kSize); }

  bool ReadHeader() {
    if (file_.size() < kHeaderSize || !std::equal(std::begin(kSignature), std::end(kSignature), file_.begin()))
      return Fail("not a compound file");
    const std::uint16_t major = U16(kMajorVersion);
    shift_ = U16(kSectorShift);
    if (U16(kByteOrder) != 0xFFFE || !((major == 3 && shift_ == 9) || (major == 4 && shift_ == 12)) ||
        U16(kMiniSectorShift) != kMiniShift || U32(kCutoff) != kMiniCutoff)
      return Fail("a compound file of an unknown kind");
    // Whole sectors only, after the header, which takes the first one's place.
    sectors_ = file_.size() / SectorSize();
    if (sectors_ == 0) return Fail("not a compound file");
    --sectors_;
    return true;
  }

  // The FAT's own sectors are named by the header and then by the DIFAT
  // chain; they and the DIFAT's sectors are taken before any chain is
  // followed.
  bool ReadFat() {
    const std::uint64_t fatSectors = U32(kFatCount);
    if (fatSectors > sectors_) return Fail("the sector table is larger than the file");
    fat_.next.assign(sectors_, kEndOfChain);
    fat_.taken.assign(sectors_, false);
    Chain located;
    for (std::size_t i = 0; i < kHeaderFat && located.size() < fatSectors; ++i) located.push_back(U32(kDifat + 4 * i));
    std::uint32_t difat = U32(kFirstDifat);
    std::uint64_t difatLeft = U32(kDifatCount);
    const std::size_t perSector = SectorSize() / 4;
    while (located.size() < fatSectors) {
      if (difatLeft-- == 0 || !Take(fat_, difat)) return Fail("the sector table is not in the file");
      for (std::size_t i = 0; i + 1 < perSector && located.size() < fatSectors; ++i)
        located.push_back(U32(SectorAt(difat) + 4 * i));
      difat = U32(SectorAt(difat) + 4 * (perSector - 1));
    }
    std::size_t filled = 0;
    for (std::uint32_t s : located) {
      if (!Take(fat_, s)) return Fail("the sector table is not in the file");
      for (std::size_t i = 0; i < perSector && filled < sectors_; ++i) fat_.next[filled++] = U32(SectorAt(s) + 4 * i);
    }
    // Sectors past the table's end cannot be part of any chain.
    fat_.next.resize(filled);
    fat_.taken.resize(filled);
    return true;
  }

  bool ReadDirectory() {
    std::optional<Chain> chain = Follow(fat_, U32(kFirstDirectory));
    if (!chain || chain->empty()) return Fail("the directory is not in the file");
    directory_ = std::move(*chain);
    entries_ = directory_.size() * (SectorSize() / kEntrySize);
    if (file_[EntryAt(0) + kType] != kRoot) return Fail("the directory has no root");
    return true;
  }

  // The root's stream holds the small streams in 64-byte sectors of their
  // own, chained by the mini FAT.
  bool ReadMiniStream() {
    const std::uint64_t size = SizeOf(EntryAt(0));
    if (size > 0) {
      std::optional<Chain> chain = Follow(fat_, U32(EntryAt(0) + kStart));
      if (!chain || !Holds(chain->size(), shift_, size)) return Fail("the small streams are not in the file");
      miniStream_ = std::move(*chain);
    }
    const std::uint32_t tableSectors = U32(kMiniFatCount);
    Chain table;
    if (tableSectors > 0) {
      std::optional<Chain> chain = Follow(fat_, U32(kFirstMiniFat));
      if (!chain || chain->size() < tableSectors) return Fail("the small streams' sector table is not in the file");
      table = std::move(*chain);
    }
    // A last small sector cut short by the root's size still counts: its
    // bytes are in the root's sectors.
    const std::uint64_t miniSectors = (size + (1u << kMiniShift) - 1) >> kMiniShift;
    const std::size_t perSector = SectorSize() / 4;
    for (std::size_t i = 0; i < tableSectors && mini_.next.size() < miniSectors; ++i)
      for (std::size_t j = 0; j < perSector && mini_.next.size() < miniSectors; ++j)
        mini_.next.push_back(U32(SectorAt(table[i]) + 4 * j));
    mini_.taken.assign(mini_.next.size(), false);
    return true;
  }

  // A stream's bytes from its chain; none when the chain is shared, leaves
  // the file or is too short.
  bool ReadStream(std::size_t entry, Bytes& data) {
    const std::uint64_t size = SizeOf(entry);
    if (size == 0) return true;
    const bool small = size < kMiniCutoff;
    std::optional<Chain> chain = Follow(small ? mini_ : fat_, U32(entry + kStart));
    if (!chain) return Fail("streams share sectors or leave the file");
    const unsigned shift = small ? kMiniShift : shift_;
    if (!Holds(chain->size(), shift, size)) return Fail("a stream is longer than its sectors");
    data.resize(static_cast<std::size_t>(size));
    const std::size_t piece = std::size_t{1} << shift;
    for (std::size_t i = 0, at = 0; at < data.size(); ++i, at += piece) {
      std::size_t from = small ? MiniSectorAt((*chain)[i]) : SectorAt((*chain)[i]);
      std::size_t n = std::min(piece, data.size() - at);
      std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(from), n, data.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
  }
  // Where small sector m lies in the file: inside the root's sectors.
  std::size_t MiniSectorAt(std::uint32_t m) const {
    const std::size_t offset = static_cast<std::size_t>(m) << kMiniShift;
    return SectorAt(miniStream_[offset >> shift_]) + (offset & (SectorSize() - 1));
  }

  // A storage's elements in the order of their tree; none when an element
  // is reached twice or is not in the directory.
  std::optional<std::vector<std::uint32_t>> Siblings(std::uint32_t first) {
    std::vector<std::uint32_t> order, path;
    std::uint32_t node = first;
    while (node != kNoEntry || !path.empty()) {
      for (; node != kNoEntry; node = U32(EntryAt(node) + kLeft)) {
        if (node >= entries_ || visited_[node]) return std::nullopt;
        visited_[node] = true;
        path.push_back(node);
      }
      node = path.back();
      path.pop_back();
      order.push_back(node);
      node = U32(EntryAt(node) + kRight);
    }
    return order;
  }

  // One element; a storage's own elements come later, from the walk.
  bool ReadElement(std::uint32_t index, CompoundElement& element) {
    const std::size_t at = EntryAt(index);
    const std::uint16_t nameBytes = U16(at + kNameLength);
    if (nameBytes > kMaxNameBytes) return Fail("an element's name is too long");
    // The length counts the name's closing zero.
    element.name = NameToUtf8(&file_[at], nameBytes >= 2 ? nameBytes / 2 - 1 : 0);
    switch (file_[at + kType]) {
      case kStorage:
        element.storage = true;
        std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(at + kClassId), 16, element.classId.begin());
        return true;
      case kStream:
        return ReadStream(at, element.data);
      default:
        return Fail("an element of an unknown kind");
    }
  }

  std::optional<CompoundElement> ReadTree() {
    visited_.assign(entries_, false);
    visited_[0] = true;
    CompoundElement root;
    root.storage = true;
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(EntryAt(0) + kClassId), 16, root.classId.begin());
    struct Storage {
      CompoundElement* element;
      std::uint32_t entry;
      int depth;
    };
    std::vector<Storage> storages{{&root, 0, 0}};
    while (!storages.empty()) {
      Storage storage = storages.back();
      storages.pop_back();
      std::optional<std::vector<std::uint32_t>> order = Siblings(U32(EntryAt(storage.entry) + kChild));
      if (!order) {
        Fail("the directory's elements are linked in a loop");
        return std::nullopt;
      }
      std::vector<CompoundElement>& children = storage.element->children;
      children.resize(order->size());
      for (std::size_t i = 0; i < order->size(); ++i)
        if (!ReadElement((*order)[i], children[i])) return std::nullopt;
      // In the file's own order; kept in place from here on, so that the
      // storages below can be filled through pointers.
      std::vector<std::size_t> byName(children.size());
      for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
      std::stable_sort(byName.begin(), byName.end(),
                       [&children](std::size_t a, std::size_t b) { return CompoundNameLess(children[a].name, children[b].name); });
      std::vector<CompoundElement> sorted;
      std::vector<std::uint32_t> entries;
      sorted.reserve(children.size());
      for (std::size_t i : byName) {
        sorted.push_back(std::move(children[i]));
        entries.push_back((*order)[i]);
      }
      children = std::move(sorted);
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i].storage) continue;
        if (storage.depth + 1 > kMaxDepth) {
          Fail("storages nested too deeply");
          return std::nullopt;
        }
        storages.push_back({&children[i], entries[i], storage.depth + 1});
      }
    }
    return root;
  }

  ByteView file_;
  const char* why_ = nullptr;
  unsigned shift_ = 9;
  std::size_t sectors_ = 0;
  Table fat_, mini_;
  Chain directory_, miniStream_;
  std::size_t entries_ = 0;
  std::vector<bool> visited_;
};

}  // namespace

std::optional<CompoundElement> ParseCompoundFile(ByteView bytes, std::string* error) {
  Reader reader(bytes);
  std::optional<CompoundElement> root = reader.Read();
  if (!root && error) *error = reader.why();
  return root;
}

}  // namespace ostrel
