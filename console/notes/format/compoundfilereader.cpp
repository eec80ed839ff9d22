// Reading a compound file: its index (tables and directory), and the image
// of a whole file for callers that want every element's bytes at once.
//
// The walk over the directory and every chain is without recursion and in
// time that grows with the file. A chain is followed for exactly as many
// sectors as its stream's size needs and no further: writers may leave a
// chain running on into the next stream's sectors (one writer puts all of a
// file's regular sectors in one chain), and only a sector that two streams
// really both need is claimed twice. Tables, directory or elements that
// cannot be followed, an element reached twice, and storages nested too deep
// refuse the file. A stream whose own chain leaves the file, ends before the
// stream does, or meets a sector already claimed is unreadable, and only it:
// the rest of the file reads, and what the file claims is never more than
// the file.
#include "console/notes/format/compoundfilereader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/textcodec.h"

namespace ostrel {
namespace cfb {

bool MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

bool DescriptorSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  while (n > 0) {
    ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string NameToUtf8(const std::uint8_t* p, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = LoadU16(p + 2 * i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      std::uint32_t low = LoadU16(p + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone surrogate becomes U+FFFD.
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

std::u16string NameToUtf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    std::uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra && i + k < s.size(); ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::size_t Utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

namespace {

// Storages inside storages: no file the suite writes goes deeper than one.
constexpr int kMaxDepth = 32;

class Reader {
 public:
  explicit Reader(const Source& source) : source_(source) {}

  std::optional<Index> Read() {
    if (!ReadHeader() || !ReadFat() || !ReadDirectory() || !ReadMiniStream() || !ReadTree()) return std::nullopt;
    TakeStreams();
    return std::move(ix_);
  }
  const char* why() const { return why_; }

 private:
  bool Fail(const char* why) {
    why_ = why;
    return false;
  }
  // The whole of sector s; false when it cannot be read.
  bool Sector(std::uint32_t s, Bytes& out) {
    out.resize(ix_.SectorSize());
    return source_.ReadAt(ix_.SectorOffset(s), out.data(), out.size());
  }

  bool ReadHeader() {
    ix_.header.resize(kHeaderSize);
    if (source_.Size() < kHeaderSize || !source_.ReadAt(0, ix_.header.data(), kHeaderSize) ||
        !std::equal(std::begin(kSignature), std::end(kSignature), ix_.header.begin()))
      return Fail("not a compound file");
    const std::uint16_t major = LoadU16(&ix_.header[kMajorVersion]);
    const std::uint16_t shift = LoadU16(&ix_.header[kSectorShift]);
    if (LoadU16(&ix_.header[kByteOrder]) != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
        LoadU16(&ix_.header[kMiniSectorShift]) != kMiniShift || LoadU32(&ix_.header[kCutoff]) != kMiniCutoff)
      return Fail("a compound file of an unknown kind");
    ix_.major = major;
    ix_.shift = shift;
    // Whole sectors only, after the header, which takes the first one's place.
    const std::uint64_t sectors = source_.Size() >> shift;
    if (sectors == 0) return Fail("not a compound file");
    // Sector numbers are 32 bits, the last few of them marks.
    ix_.sectors = std::min<std::uint64_t>(sectors - 1, kDifatSector);
    return true;
  }
  std::uint32_t HeaderU32(std::size_t at) const { return LoadU32(&ix_.header[at]); }

  // Takes one sector of a table for a chain; false when it is not in the
  // table or already taken.
  static bool Take(std::vector<bool>& taken, std::uint32_t s) {
    if (s >= taken.size() || taken[s]) return false;
    taken[s] = true;
    return true;
  }

  // Follows a chain for `count` sectors (or to its end when count is none),
  // taking each; none when it leaves the table, meets a sector already
  // taken, or ends before `count`.
  std::optional<std::vector<std::uint32_t>> Follow(const std::vector<std::uint32_t>& next, std::vector<bool>& taken,
                                                   std::uint32_t start, std::optional<std::uint64_t> count) {
    std::vector<std::uint32_t> chain;
    if (count && *count > next.size()) return std::nullopt;
    std::uint32_t s = start;
    while (count ? chain.size() < *count : s != kEndOfChain) {
      if (!Take(taken, s)) return std::nullopt;
      chain.push_back(s);
      s = next[s];
    }
    return chain;
  }

  // The FAT's own sectors are named by the header and then by the DIFAT
  // chain; they and the DIFAT's sectors are taken before any chain is
  // followed.
  bool ReadFat() {
    const std::uint64_t fatSectors = HeaderU32(kFatCount);
    if (fatSectors > ix_.sectors) return Fail("the sector table is larger than the file");
    ix_.taken.assign(ix_.sectors, false);
    for (std::size_t i = 0; i < kHeaderFat && ix_.fatAt.size() < fatSectors; ++i)
      ix_.fatAt.push_back(HeaderU32(kDifat + 4 * i));
    std::uint32_t difat = HeaderU32(kFirstDifat);
    std::uint64_t difatLeft = HeaderU32(kDifatCount);
    const std::size_t per = ix_.IdsPerSector();
    Bytes sector;
    while (ix_.fatAt.size() < fatSectors) {
      if (difatLeft-- == 0 || !Take(ix_.taken, difat) || !Sector(difat, sector))
        return Fail("the sector table is not in the file");
      ix_.difatAt.push_back(difat);
      for (std::size_t i = 0; i + 1 < per && ix_.fatAt.size() < fatSectors; ++i)
        ix_.fatAt.push_back(LoadU32(&sector[4 * i]));
      difat = LoadU32(&sector[4 * (per - 1)]);
    }
    for (std::uint32_t s : ix_.fatAt) {
      if (!Take(ix_.taken, s) || !Sector(s, sector)) return Fail("the sector table is not in the file");
      for (std::size_t i = 0; i < per && ix_.fat.size() < ix_.sectors; ++i) ix_.fat.push_back(LoadU32(&sector[4 * i]));
    }
    // Sectors past the table's end cannot be part of any chain.
    ix_.taken.resize(ix_.fat.size());
    return true;
  }

  bool ReadDirectory() {
    std::optional<std::vector<std::uint32_t>> chain = Follow(ix_.fat, ix_.taken, HeaderU32(kFirstDirectory), std::nullopt);
    if (!chain || chain->empty()) return Fail("the directory is not in the file");
    ix_.directoryAt = std::move(*chain);
    const std::size_t per = ix_.EntriesPerSector();
    ix_.entries.resize(ix_.directoryAt.size() * per);
    // Sectors that lie one after the other are read together.
    Bytes run;
    for (std::size_t d = 0, n = 0; d < ix_.directoryAt.size(); d += n) {
      for (n = 1; d + n < ix_.directoryAt.size() && n < 256 && ix_.directoryAt[d + n] == ix_.directoryAt[d] + n;) ++n;
      run.resize(n * ix_.SectorSize());
      if (!source_.ReadAt(ix_.SectorOffset(ix_.directoryAt[d]), run.data(), run.size()))
        return Fail("the directory is not in the file");
      for (std::size_t k = 0; k < n * per; ++k) ReadEntry(&run[kEntrySize * k], ix_.entries[d * per + k]);
    }
    if (ix_.entries[0].type != kRoot) return Fail("the directory has no root");
    return true;
  }

  void ReadEntry(const std::uint8_t* at, Entry& e) {
    e.fromFile = true;
    e.type = at[kType];
    e.color = at[kColor];
    e.left = LoadU32(at + kLeft);
    e.right = LoadU32(at + kRight);
    e.child = LoadU32(at + kChild);
    e.start = LoadU32(at + kStart);
    // The sizes of version 3 files are 32 bits wide; the high half may hold
    // anything there.
    e.size = LoadU32(at + kSize);
    if (ix_.major == 4) e.size |= static_cast<std::uint64_t>(LoadU32(at + kSize + 4)) << 32;
    const std::uint16_t nameBytes = LoadU16(at + kNameLength);
    longName_.push_back(nameBytes > kMaxNameBytes);
    // The length counts the name's closing zero.
    if (e.type != kUnused && nameBytes <= kMaxNameBytes) e.name = NameToUtf8(at, nameBytes >= 2 ? nameBytes / 2 - 1 : 0);
  }

  // The root's stream holds the small streams in 64-byte sectors of their
  // own, chained by the mini FAT. Its chain is taken for as many sectors as
  // the root's size says, or as far as it goes, and further where a small
  // stream lies past that (HoldsMini): a writer that deletes and adds
  // streams in place may leave the root's size short of its chain, and the
  // small streams are wherever the chain holds them. The table is read
  // whole for the same reason.
  bool ReadMiniStream() {
    const std::uint64_t wanted = PiecesFor(ix_.entries[0].size, ix_.shift);
    while (ix_.miniStream.size() < wanted && ExtendMiniStream()) {
    }
    const std::uint32_t tableSectors = HeaderU32(kMiniFatCount);
    std::optional<std::vector<std::uint32_t>> table =
        tableSectors == 0 ? std::vector<std::uint32_t>{} : Follow(ix_.fat, ix_.taken, HeaderU32(kFirstMiniFat), tableSectors);
    if (!table) return Fail("the small streams' sector table is not in the file");
    ix_.miniFatAt = std::move(*table);
    Bytes sector;
    for (std::uint32_t at : ix_.miniFatAt) {
      if (!Sector(at, sector)) return Fail("the small streams' sector table is not in the file");
      for (std::size_t j = 0; j < ix_.IdsPerSector(); ++j) ix_.miniFat.push_back(LoadU32(&sector[4 * j]));
    }
    ix_.miniTaken.assign(ix_.miniFat.size(), false);
    return true;
  }

  // Takes the next sector of the root's chain; false where the chain ends,
  // leaves the file or meets a sector already taken.
  bool ExtendMiniStream() {
    const std::uint32_t s = ix_.miniStream.empty() ? ix_.entries[0].start : ix_.fat[ix_.miniStream.back()];
    if (!Take(ix_.taken, s)) return false;
    ix_.miniStream.push_back(s);
    return true;
  }
  // Whether the root's chain holds small sector m, following it further when
  // it goes on.
  bool HoldsMini(std::uint32_t m) {
    while (ix_.MiniCapacity() <= m)
      if (!ExtendMiniStream()) return false;
    return true;
  }

  // How many sectors a chain holds from s before it ends, leaves the table or
  // comes back on itself. Each sector's count is worked out once, however
  // many chains run through it.
  static std::uint32_t ChainLength(const std::vector<std::uint32_t>& next, std::vector<std::uint32_t>& lengths,
                                   std::uint32_t s) {
    constexpr std::uint32_t kOnPath = 0xFFFFFFFF;
    if (lengths.size() != next.size()) lengths.assign(next.size(), 0);
    const std::uint32_t first = s;
    std::vector<std::uint32_t> path;
    while (s < next.size() && lengths[s] == 0) {
      lengths[s] = kOnPath;
      path.push_back(s);
      s = next[s];
    }
    std::uint32_t after = 0;
    std::size_t end = path.size();
    if (s < next.size() && lengths[s] == kOnPath) {
      // A loop: each of its sectors holds the loop's length.
      const auto from = static_cast<std::size_t>(std::find(path.begin(), path.end(), s) - path.begin());
      after = static_cast<std::uint32_t>(end - from);
      for (std::size_t j = from; j < end; ++j) lengths[path[j]] = after;
      end = from;
    } else if (s < next.size()) {
      after = lengths[s];
    }
    for (std::size_t j = end; j-- > 0;) lengths[path[j]] = ++after;
    return first < next.size() ? lengths[first] : 0;
  }

  // A stream's chain, taken for as many sectors as its size needs; false
  // when it leaves its table or the file, meets a sector already taken, or
  // ends before its size does. A chain too short takes nothing, so that it
  // takes no other stream's sectors; one that meets a taken sector keeps
  // what it took until then (handing it back would let every other stream
  // walk the same sectors again). Most chains are whole and are walked
  // once; one that is not is handed back, and its length says which it is.
  bool TakeStream(const Entry& e) {
    if (e.size == 0) return true;
    const bool small = ix_.IsSmall(e.size);
    const std::vector<std::uint32_t>& next = small ? ix_.miniFat : ix_.fat;
    std::vector<bool>& taken = small ? ix_.miniTaken : ix_.taken;
    std::vector<std::uint32_t>& lengths = small ? miniLengths_ : lengths_;
    const std::uint64_t count = PiecesFor(e.size, small ? kMiniShift : ix_.shift);
    if (count > next.size()) return false;
    const std::uint64_t took = TakeChain(e.start, count, small);
    if (took == count) return true;
    for (std::uint32_t s = e.start, n = 0; n < took; ++n, s = next[s]) taken[s] = false;
    if (ChainLength(next, lengths, e.start) >= count) TakeChain(e.start, count, small);
    return false;
  }

  // Takes up to `count` sectors of the chain from s; how many it took. It
  // stops early where a chain already counted is known to be too short.
  std::uint64_t TakeChain(std::uint32_t s, std::uint64_t count, bool small) {
    const std::vector<std::uint32_t>& next = small ? ix_.miniFat : ix_.fat;
    std::vector<bool>& taken = small ? ix_.miniTaken : ix_.taken;
    const std::vector<std::uint32_t>& lengths = small ? miniLengths_ : lengths_;
    std::uint64_t took = 0;
    for (; took < count; ++took, s = next[s]) {
      if (s >= next.size() || (!lengths.empty() && lengths[s] != 0 && lengths[s] < count - took)) break;
      if ((small && !HoldsMini(s)) || !Take(taken, s)) break;
    }
    return took;
  }

  // The regular streams first: the root's chain, followed further for the
  // small streams, yields to them. Each kind in the directory's order, which
  // changing the tree does not move: of two streams that claim one sector,
  // the same one reads at every opening.
  void TakeStreams() {
    for (bool small : {false, true})
      for (Entry& entry : ix_.entries)
        if (IsReachedStream(entry) && entry.size > 0 && ix_.IsSmall(entry.size) == small && !TakeStream(entry))
          entry.unreadable = true;
    ix_.kept.assign(ix_.fat.size(), false);
    ix_.miniKept.assign(ix_.miniFat.size(), false);
    const std::size_t miniHeld = std::min<std::uint64_t>(ix_.miniFat.size(), ix_.MiniCapacity());
    for (std::uint32_t e = 0; e < ix_.entries.size(); ++e) {
      if (!ix_.entries[e].unreadable) continue;
      if (ix_.IsSmall(ix_.entries[e].size)) Keep(ix_.miniFat, miniHeld, ix_.miniKept, e, ix_.miniPastAfter);
      else Keep(ix_.fat, ix_.fat.size(), ix_.kept, e, ix_.pastAfter);
    }
  }

  bool IsReachedStream(const Entry& entry) const {
    return entry.type == kStream && ix_.reached[static_cast<std::size_t>(&entry - ix_.entries.data())];
  }

  // Marks every sector of entry e's chain as kept, as far as the file holds
  // it (the first `held` sectors), in time with the sectors marked: a walk
  // stops where another has been. The FAT's and the DIFAT's own sectors are
  // the file's, and move as the tables do. Where the chain goes on past what
  // the file holds is noted.
  void Keep(const std::vector<std::uint32_t>& next, std::size_t held, std::vector<bool>& kept, std::uint32_t e,
            std::vector<std::uint32_t>& pastAfter) {
    std::uint32_t s = ix_.entries[e].start;
    std::optional<std::uint32_t> last;
    while (s < held && !kept[s] && next[s] != kFatSector && next[s] != kDifatSector) {
      kept[s] = true;
      last = s;
      s = next[s];
    }
    if (s < held || s >= kDifatSector) return;  // kept already, the chain's end, or a table's sector
    if (last) pastAfter.push_back(*last);
    else ix_.pastFrom.push_back(e);
  }

  // A storage's elements in the order of its tree; none when an element is
  // reached twice or is not in the directory.
  std::optional<std::vector<std::uint32_t>> Siblings(std::uint32_t first) {
    std::vector<std::uint32_t> order, path;
    std::uint32_t node = first;
    while (node != kNoEntry || !path.empty()) {
      for (; node != kNoEntry; node = ix_.entries[node].left) {
        if (node >= ix_.entries.size() || ix_.reached[node]) return std::nullopt;
        ix_.reached[node] = true;
        path.push_back(node);
      }
      node = path.back();
      path.pop_back();
      order.push_back(node);
      node = ix_.entries[node].right;
    }
    return order;
  }

  bool ReadTree() {
    ix_.reached.assign(ix_.entries.size(), false);
    ix_.reached[0] = true;
    std::vector<std::pair<std::uint32_t, int>> storages{{0, 0}};
    while (!storages.empty()) {
      auto [storage, depth] = storages.back();
      storages.pop_back();
      std::optional<std::vector<std::uint32_t>> order = Siblings(ix_.entries[storage].child);
      if (!order) return Fail("the directory's elements are linked in a loop");
      for (std::uint32_t e : *order) {
        const Entry& entry = ix_.entries[e];
        if (longName_[e]) return Fail("an element's name is too long");
        if (entry.type == kStorage) {
          if (depth + 1 > kMaxDepth) return Fail("storages nested too deeply");
          storages.push_back({e, depth + 1});
        } else if (entry.type != kStream) {
          return Fail("an element of an unknown kind");
        }
      }
      ix_.children[storage] = std::move(*order);
    }
    return true;
  }

  const Source& source_;
  Index ix_;
  const char* why_ = nullptr;
  std::vector<bool> longName_;
  std::vector<std::uint32_t> lengths_, miniLengths_;  // ChainLength's counts, by sector
};

}  // namespace

std::optional<Index> ReadIndex(const Source& source, const char** why) {
  Reader reader(source);
  std::optional<Index> index = reader.Read();
  if (!index && why) *why = reader.why();
  return index;
}

bool ReadStreamBytes(const Source& source, const Index& ix, const Entry& e, Bytes& out) {
  out.clear();
  if (e.type != kStream || e.unreadable) return false;
  if (e.size > SIZE_MAX) return false;
  out.resize(static_cast<std::size_t>(e.size));
  const bool small = ix.IsSmall(e.size);
  const std::vector<std::uint32_t>& next = small ? ix.miniFat : ix.fat;
  const std::size_t piece = small ? std::size_t{1} << kMiniShift : ix.SectorSize();
  // Pieces that lie one after the other in the file are read together.
  std::uint64_t runFrom = 0;
  std::size_t runAt = 0, runLength = 0;
  std::uint32_t s = e.start;
  for (std::size_t at = 0; at < out.size(); at += piece) {
    if (s >= next.size()) return false;
    const std::uint64_t from = small ? ix.MiniOffset(s) : ix.SectorOffset(s);
    const std::size_t n = std::min(piece, out.size() - at);
    if (runLength > 0 && runFrom + runLength == from) {
      runLength += n;
    } else {
      if (runLength > 0 && !source.ReadAt(runFrom, out.data() + runAt, runLength)) return false;
      runFrom = from, runAt = at, runLength = n;
    }
    s = next[s];
  }
  return runLength == 0 || source.ReadAt(runFrom, out.data() + runAt, runLength);
}

}  // namespace cfb

// Shorter names first; then by their upper-case forms, as the format orders
// them (ASCII letters only: the suite's names are ASCII).
bool CompoundNameLess(std::string_view a, std::string_view b) {
  std::size_t la = cfb::Utf16Length(a), lb = cfb::Utf16Length(b);
  if (la != lb) return la < lb;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(AsciiUpper(x)) < static_cast<unsigned char>(AsciiUpper(y));
  });
}

std::optional<CompoundElement> ParseCompoundFile(ByteView bytes, std::string* error) {
  cfb::MemorySource source(bytes);
  const char* why = nullptr;
  std::optional<cfb::Index> ix = cfb::ReadIndex(source, &why);
  if (!ix) {
    if (error) *error = why;
    return std::nullopt;
  }
  CompoundElement root;
  root.storage = true;
  // The class ids stay in the file's bytes; a storage's is read here.
  auto classId = [&](std::uint32_t e, CompoundElement& element) {
    const std::size_t per = ix->EntriesPerSector();
    source.ReadAt(ix->SectorOffset(ix->directoryAt[e / per]) + cfb::kEntrySize * (e % per) + cfb::kClassId,
                  element.classId.data(), element.classId.size());
  };
  classId(0, root);
  std::vector<std::pair<CompoundElement*, std::uint32_t>> storages{{&root, 0}};
  while (!storages.empty()) {
    auto [element, entry] = storages.back();
    storages.pop_back();
    const std::vector<std::uint32_t>& order = ix->children[entry];
    std::vector<std::uint32_t> byName(order);
    std::stable_sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
      return CompoundNameLess(ix->entries[a].name, ix->entries[b].name);
    });
    // Kept in place from here on, so that the storages below can be filled
    // through pointers.
    element->children.resize(byName.size());
    for (std::size_t i = 0; i < byName.size(); ++i) {
      const cfb::Entry& e = ix->entries[byName[i]];
      CompoundElement& child = element->children[i];
      child.name = e.name;
      if (e.type == cfb::kStorage) {
        child.storage = true;
        classId(byName[i], child);
        storages.push_back({&child, byName[i]});
      } else if (!cfb::ReadStreamBytes(source, *ix, e, child.data)) {
        if (error) *error = "a stream cannot be read";
        return std::nullopt;
      }
    }
  }
  return root;
}

}  // namespace ostrel
