// The note store's compound file, changed where it lies.
//
// Nothing the file on disk uses is written over before a commit ends: a
// stream's new bytes go to sectors the file does not use, and a table or
// directory sector that changes is written to such a sector too, the chain
// or table that names it changed with it. The header names the FAT, the
// directory and the small-sector table, so writing it (one 512-byte write,
// after everything it names is synced) is what makes the new file the file.
// Sectors the old file used are handed out again only after that.
#include "console/notes/format/compoundfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>

#include "console/notes/format/compoundfilereader.h"
#include "console/notes/format/compoundlayout.h"
#include "platform/atomicfile.h"
#include "platform/textcodec.h"

namespace ostrel {

using namespace cfb;

namespace {

// The file's order, made total: names alike but for case (which no honest
// file holds) follow their bytes.
bool NameLess(std::string_view a, std::string_view b) {
  if (CompoundNameLess(a, b)) return true;
  return !CompoundNameLess(b, a) && a < b;
}

// A new file with nothing in it: the header, one FAT sector, one directory
// sector holding the root.
Bytes EmptyFile() {
  Bytes file(3 * 512, 0);
  std::copy(std::begin(kSignature), std::end(kSignature), file.begin());
  StoreU16(&file[0x18], 0x3E);
  StoreU16(&file[kMajorVersion], 3);
  StoreU16(&file[kByteOrder], 0xFFFE);
  StoreU16(&file[kSectorShift], 9);
  StoreU16(&file[kMiniSectorShift], kMiniShift);
  StoreU32(&file[kFatCount], 1);
  StoreU32(&file[kFirstDirectory], 1);
  StoreU32(&file[kCutoff], kMiniCutoff);
  StoreU32(&file[kFirstMiniFat], kEndOfChain);
  StoreU32(&file[kFirstDifat], kEndOfChain);
  for (std::size_t i = 0; i < kHeaderFat; ++i) StoreU32(&file[kDifat + 4 * i], i == 0 ? 0 : kFree);
  for (std::size_t i = 0; i < 128; ++i) StoreU32(&file[512 + 4 * i], i == 0 ? kFatSector : i == 1 ? kEndOfChain : kFree);
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint8_t* at = &file[1024 + kEntrySize * k];
    StoreU32(at + kLeft, kNoEntry);
    StoreU32(at + kRight, kNoEntry);
    StoreU32(at + kChild, kNoEntry);
  }
  const std::u16string root = u"Root Entry";
  for (std::size_t c = 0; c < root.size(); ++c) StoreU16(&file[1024 + 2 * c], root[c]);
  StoreU16(&file[1024 + kNameLength], static_cast<std::uint16_t>(2 * (root.size() + 1)));
  file[1024 + kType] = kRoot;
  file[1024 + kColor] = kBlack;
  StoreU32(&file[1024 + kStart], kEndOfChain);
  return file;
}

enum class FileOpen { Opened, Missing, Refused };

// Opens a regular file for reading and writing (reading only where writing
// is not allowed: its saves then fail). Anything else in its place (a
// folder, a FIFO, a device, a link) is refused without being opened or
// waited on: opening a FIFO would wait for a writer for ever.
FileOpen OpenRegular(const std::string& path, int& fd, std::uint64_t& size, std::string& why) {
  auto refused = [&why](int err) {
    why = std::strerror(err);
    return FileOpen::Refused;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FileOpen::Missing : refused(errno);
  if (S_ISDIR(st.st_mode)) return refused(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return FileOpen::Refused;
  }
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  fd = ::open(path.c_str(), O_RDWR | kFlags);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | kFlags);
  if (fd < 0) return errno == ENOENT ? FileOpen::Missing : refused(errno);
  // Checked again on what was opened: the name may have changed hands.
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err) {
    ::close(fd);
    fd = -1;
    return refused(err);
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return FileOpen::Opened;
}

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Temporary files of a commit that a crash interrupted (earlier versions
// wrote the whole file beside the old one).
void RemoveStaleTemporaries(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string prefix = std::string(kTempPrefix) + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(prefix)) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
  }
}

// A set of sector numbers that can hand out its lowest member, each step in
// time with the logarithm of its size: a commit that takes a few sectors
// does not walk a store's every sector looking for them.
class SectorPool {
 public:
  bool Has(std::uint32_t s) const { return free_.contains(s); }
  void Put(std::uint32_t s) { free_.insert(free_.end(), s); }
  void Drop(std::uint32_t s) { free_.erase(s); }
  std::optional<std::uint32_t> Take() {
    if (free_.empty()) return std::nullopt;
    return free_.extract(free_.begin()).value();
  }

 private:
  std::set<std::uint32_t> free_;
};


// A set of numbers that also lists its members, to be cleared in time
// with their count: the sectors handed out since the last commit, the
// sectors of a table (FAT, directory, small-sector table) that changed.
class ListedSet {
 public:
  void Mark(std::size_t i) {
    if (i >= is_.size()) is_.resize(std::max<std::size_t>(i + 1, 2 * is_.size()), false);
    if (!is_[i]) is_[i] = true, list_.push_back(i);
  }
  bool Has(std::size_t i) const { return i < is_.size() && is_[i]; }
  const std::vector<std::size_t>& List() const { return list_; }
  void Clear() {
    for (std::size_t i : list_) is_[i] = false;
    list_.clear();
  }

 private:
  std::vector<bool> is_;
  std::vector<std::size_t> list_;
};

// Sectors of one size (regular or small): which are free on disk, which
// were handed out since the last commit (nothing on disk uses them yet), and
// which were given up since (the file on disk still does).
struct Space {
  SectorPool pool;
  ListedSet fresh;
  std::vector<std::uint32_t> pending;

  // The lowest free sector, or one that `grow` adds.
  template <typename Grow>
  std::uint32_t Take(Grow grow) {
    std::optional<std::uint32_t> s = pool.Take();
    std::uint32_t got = s ? *s : grow();
    fresh.Mark(got);
    return got;
  }
  void Give(std::uint32_t s) {
    if (fresh.Has(s))
      pool.Put(s);
    else
      pending.push_back(s);
  }
  // The file on disk is the new one.
  void Committed() {
    for (std::uint32_t s : pending) pool.Put(s);
    pending.clear();
    fresh.Clear();
  }
};


}  // namespace

FileWrites FileWrites::Direct() {
  return {[](int fd, std::uint64_t offset, ByteView bytes) {
            const std::uint8_t* p = bytes.data();
            std::size_t n = bytes.size();
            while (n > 0) {
              ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
              if (put < 0 && errno == EINTR) continue;
              if (put <= 0) return false;
              p += put, n -= static_cast<std::size_t>(put), offset += static_cast<std::uint64_t>(put);
            }
            return true;
          },
          [](int fd) { return ::fdatasync(fd) == 0; }};
}

// The file as it is being changed: its index, which sectors are free on
// disk, which were handed out or given up since the last commit, and the
// root storage's elements in order.
struct CompoundFile::Editor {
  using Entry = cfb::Entry;

  Editor(int descriptor, Index index, const FileWrites& w) : fd(descriptor), writes(w), ix(std::move(index)) { Load(); }
  ~Editor() { ::close(fd); }

  int fd;
  const FileWrites& writes;
  Index ix;
  std::uint64_t end = 0;  // sectors of the file, the header not counted
  Space big, small;
  std::uint64_t miniCount = 0;                       // small sectors in the root's stream
  ListedSet fatDirty, directoryDirty, miniFatDirty;
  std::vector<std::uint32_t> directoryBase;  // where each directory sector's bytes are on disk
  std::vector<std::uint32_t> durableFatAt, durableDifatAt;
  std::vector<std::uint32_t> freeEntries;
  std::vector<std::uint32_t> rootOrder;  // the root's elements in the file's order
  std::size_t treeMax = 0;                // elements since the root's tree was last balanced whole
  bool treeRebuild = false;               // the root's tree is not one a search can walk
  bool changed = false;

  std::size_t Per() const { return ix.IdsPerSector(); }

  void Load() {
    end = ix.sectors;
    // The tables whole: entries past the file's end are free.
    ix.fat.resize(ix.fatAt.size() * Per(), kFree);
    ix.taken.resize(ix.fat.size(), false);
    for (std::uint32_t s = 0; s < std::min<std::uint64_t>(ix.sectors, ix.fat.size()); ++s)
      if (ix.fat[s] == kFree && !ix.taken[s] && !ix.IsKept(s)) big.pool.Put(s);
    ix.miniFat.resize(ix.miniFatAt.size() * Per(), kFree);
    ix.miniTaken.resize(ix.miniFat.size(), false);
    LoadMiniCount();
    EndChainsPastTheFile();
    for (std::uint32_t m = 0; m < std::min<std::uint64_t>(miniCount, ix.miniFat.size()); ++m)
      if (ix.miniFat[m] == kFree && !ix.miniTaken[m] && !ix.IsMiniKept(m)) small.pool.Put(m);
    directoryBase = ix.directoryAt;
    durableFatAt = ix.fatAt;
    durableDifatAt = ix.difatAt;
    for (std::size_t e = ix.entries.size(); e-- > 1;)
      if (ix.entries[e].type == kUnused && !ix.reached[e]) freeEntries.push_back(static_cast<std::uint32_t>(e));
    rootOrder = SortedByName(ix.children[0]);
    // A tree in the wrong order (one writer sorts names its own way) or too
    // deep (one writer chains every element) is balanced anew at its first
    // change.
    treeRebuild = rootOrder != ix.children[0] || Depth(ix.entries[0].child) > 2 * std::log2(rootOrder.size() + 1) + 2;
    treeMax = rootOrder.size();
    // What only the reader needed.
    ix.children.clear();
    ix.taken.clear();
    ix.miniTaken.clear();
    ix.reached.clear();
  }

  // The small sectors of the root's stream: as many as its size says, or
  // as its chain holds when that is fewer, or as far as a small stream lies
  // when a writer that changed the file in place left the size short. The
  // size is mended with the next commit.
  void LoadMiniCount() {
    std::uint64_t used = ix.miniTaken.size();
    while (used > 0 && !ix.miniTaken[used - 1]) --used;
    const std::uint64_t stated = PiecesFor(ix.entries[0].size, kMiniShift);
    miniCount = std::min(std::max(used, stated), ix.MiniCapacity());
    if (miniCount == stated) return;
    ix.entries[0].size = miniCount << kMiniShift;
    MarkEntry(0);
  }

  // An unreadable stream's chain that points past the file ends where the
  // file does (with the next commit): a sector or small sector added later
  // under that number must not become part of it.
  void EndChainsPastTheFile() {
    for (std::uint32_t s : ix.pastAfter) SetFat(s, kEndOfChain);
    for (std::uint32_t m : ix.miniPastAfter) SetMiniFat(m, kEndOfChain);
    for (std::uint32_t e : ix.pastFrom) {
      ix.entries[e].start = kEndOfChain;
      MarkEntry(e);
    }
  }

  bool Less(std::uint32_t a, std::uint32_t b) const { return NameLess(ix.entries[a].name, ix.entries[b].name); }

  // The entries in the file's order, each name's key made once: a file may
  // hold a million of them.
  std::vector<std::uint32_t> SortedByName(const std::vector<std::uint32_t>& entries) const {
    std::vector<std::pair<std::string, std::uint32_t>> keyed;
    keyed.reserve(entries.size());
    for (std::uint32_t e : entries) {
      const std::string& name = ix.entries[e].name;
      std::string key(1, static_cast<char>(Utf16Length(name)));
      for (char c : name) key += AsciiUpper(c);
      key += '\0';
      key += name;
      keyed.push_back({std::move(key), e});
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> sorted;
    sorted.reserve(keyed.size());
    for (const auto& k : keyed) sorted.push_back(k.second);
    return sorted;
  }

  std::size_t Depth(std::uint32_t top) const {
    std::size_t deepest = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> stack;
    if (top != kNoEntry) stack.push_back({top, 1});
    while (!stack.empty()) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      deepest = std::max(deepest, depth);
      for (std::uint32_t c : {ix.entries[node].left, ix.entries[node].right})
        if (c != kNoEntry) stack.push_back({c, depth + 1});
    }
    return deepest;
  }

  // ---- sectors --------------------------------------------------------------

  void SetFat(std::uint32_t s, std::uint32_t v) {
    if (ix.fat[s] == v) return;
    ix.fat[s] = v;
    fatDirty.Mark(s / Per());
  }
  void SetMiniFat(std::uint32_t m, std::uint32_t v) {
    if (ix.miniFat[m] == v) return;
    ix.miniFat[m] = v;
    miniFatDirty.Mark(m / Per());
  }

  // A sector past the file's end. One past the FAT's end becomes a FAT
  // sector itself, with enough others that all of them are in the table.
  std::uint32_t Extend() {
    const auto s = static_cast<std::uint32_t>(end++);
    if (s < ix.fat.size()) return s;
    std::size_t added = 1;
    while (ix.fat.size() + added * Per() <= s + added) ++added;
    std::vector<std::uint32_t> tables;
    for (std::size_t k = 0; k < added; ++k) {
      tables.push_back(static_cast<std::uint32_t>(end++));
      ix.fatAt.push_back(tables.back());
      ix.fat.resize(ix.fat.size() + Per(), kFree);
      fatDirty.Mark(ix.fatAt.size() - 1);
    }
    for (std::uint32_t t : tables) {
      big.fresh.Mark(t);
      SetFat(t, kFatSector);
    }
    return s;
  }

  // The lowest sector that nothing on disk uses.
  std::uint32_t Allocate() {
    return big.Take([this] { return Extend(); });
  }
  // A sector an unreadable stream reaches stays as it is.
  void Release(std::uint32_t s) {
    if (ix.IsKept(s)) return;
    SetFat(s, kFree);
    big.Give(s);
  }

  // A small sector that nothing on disk uses; the root's stream grows for
  // one when none is free.
  std::uint32_t AllocateMini() {
    return small.Take([this] { return GrowMini(); });
  }
  void ReleaseMini(std::uint32_t m) {
    if (ix.IsMiniKept(m)) return;
    SetMiniFat(m, kFree);
    small.Give(m);
  }

  std::uint32_t GrowMini() {
    // Past the root's stream an unreadable stream may claim small sectors too.
    while (ix.IsMiniKept(static_cast<std::uint32_t>(miniCount))) ++miniCount;
    const auto m = static_cast<std::uint32_t>(miniCount++);
    ix.entries[0].size = miniCount << kMiniShift;
    MarkEntry(0);
    while (PiecesFor(ix.entries[0].size, ix.shift) > ix.miniStream.size()) {
      std::uint32_t s = Allocate();
      SetFat(s, kEndOfChain);
      if (ix.miniStream.empty())
        ix.entries[0].start = s;
      else
        SetFat(ix.miniStream.back(), s);
      ix.miniStream.push_back(s);
    }
    while (m >= ix.miniFat.size()) {
      std::uint32_t s = Allocate();
      SetFat(s, kEndOfChain);
      if (!ix.miniFatAt.empty()) SetFat(ix.miniFatAt.back(), s);
      ix.miniFatAt.push_back(s);
      ix.miniFat.resize(ix.miniFat.size() + Per(), kFree);
      miniFatDirty.Mark(ix.miniFatAt.size() - 1);
    }
    return m;
  }

  // ---- streams ------------------------------------------------------------

  bool Read(const Entry& e, Bytes& out) const { return ReadStreamBytes(DescriptorSource(fd, 0), ix, e, out); }

  // An unreadable stream's chain is not followed: its sectors are kept.
  void FreeChain(const Entry& e) {
    if (e.size == 0 || e.unreadable) return;
    const bool small = ix.IsSmall(e.size);
    std::uint32_t s = e.start;
    for (std::uint64_t n = PiecesFor(e.size, small ? kMiniShift : ix.shift); n > 0; --n) {
      std::uint32_t next = small ? ix.miniFat[s] : ix.fat[s];
      small ? ReleaseMini(s) : Release(s);
      s = next;
    }
  }

  // The bytes in a new chain: its first sector, or none when they cannot be
  // written (the chain is then given back).
  std::optional<std::uint32_t> WriteChain(ByteView bytes) {
    if (bytes.empty()) return kEndOfChain;
    const bool small = ix.IsSmall(bytes.size());
    const std::size_t piece = small ? std::size_t{1} << kMiniShift : ix.SectorSize();
    std::vector<std::uint32_t> chain(PiecesFor(bytes.size(), small ? kMiniShift : ix.shift));
    for (std::uint32_t& s : chain) s = small ? AllocateMini() : Allocate();
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::uint32_t next = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
      small ? SetMiniFat(chain[i], next) : SetFat(chain[i], next);
    }
    // Pieces that lie one after the other in the file go in one write.
    bool ok = true;
    std::uint64_t runAt = 0;
    std::size_t runFrom = 0, runLength = 0;
    for (std::size_t i = 0; ok && i < chain.size(); ++i) {
      const std::uint64_t at = small ? ix.MiniOffset(chain[i]) : ix.SectorOffset(chain[i]);
      const std::size_t n = std::min(piece, bytes.size() - i * piece);
      if (runLength > 0 && runAt + runLength == at) {
        runLength += n;
        continue;
      }
      if (runLength > 0) ok = writes.write(fd, runAt, bytes.subspan(runFrom, runLength));
      runAt = at, runFrom = i * piece, runLength = n;
    }
    if (ok && runLength > 0) ok = writes.write(fd, runAt, bytes.subspan(runFrom, runLength));
    if (ok) return chain.front();
    Entry written;
    written.start = chain.front();
    written.size = bytes.size();
    FreeChain(written);
    return std::nullopt;
  }

  // ---- directory ----------------------------------------------------------

  void MarkEntry(std::uint32_t e) { directoryDirty.Mark(e / ix.EntriesPerSector()); }

  std::uint32_t NewEntry() {
    if (freeEntries.empty()) {
      std::uint32_t s = Allocate();
      SetFat(s, kEndOfChain);
      SetFat(ix.directoryAt.back(), s);
      ix.directoryAt.push_back(s);
      directoryBase.push_back(kNoEntry);
      const std::size_t first = ix.entries.size();
      ix.entries.resize(first + ix.EntriesPerSector());
      for (std::size_t e = ix.entries.size(); e-- > first;) freeEntries.push_back(static_cast<std::uint32_t>(e));
      directoryDirty.Mark(ix.directoryAt.size() - 1);
    }
    std::uint32_t e = freeEntries.back();
    freeEntries.pop_back();
    ix.entries[e] = Entry{};  // nothing of what the slot held before
    return e;
  }

  void FreeEntry(std::uint32_t e) {
    ix.entries[e] = Entry{};
    MarkEntry(e);
    freeEntries.push_back(e);
  }

  void SetLink(std::uint32_t node, std::uint32_t Entry::*link, std::uint32_t to) {
    if (ix.entries[node].*link == to) return;
    ix.entries[node].*link = to;
    MarkEntry(node);
  }
  // Points the parent's link (or the root's child, for none) at `to`.
  void Relink(std::uint32_t parent, bool left, std::uint32_t to) {
    if (parent == kNoEntry)
      SetLink(0, &Entry::child, to);
    else
      SetLink(parent, left ? &Entry::left : &Entry::right, to);
  }

  std::size_t Count(std::uint32_t top) const {
    std::size_t n = 0;
    std::vector<std::uint32_t> stack;
    if (top != kNoEntry) stack.push_back(top);
    while (!stack.empty()) {
      std::uint32_t node = stack.back();
      stack.pop_back();
      ++n;
      for (std::uint32_t c : {ix.entries[node].left, ix.entries[node].right})
        if (c != kNoEntry) stack.push_back(c);
    }
    return n;
  }

  // A balanced tree over nodes[from, to), all black (a tree with every node
  // black is a search tree a reader of the format takes as it is); its top.
  std::uint32_t Build(const std::vector<std::uint32_t>& nodes, std::size_t from, std::size_t to) {
    if (from == to) return kNoEntry;
    const std::size_t mid = from + (to - from) / 2;
    const std::uint32_t node = nodes[mid];
    SetLink(node, &Entry::left, Build(nodes, from, mid));
    SetLink(node, &Entry::right, Build(nodes, mid + 1, to));
    if (ix.entries[node].color != kBlack) {
      ix.entries[node].color = kBlack;
      MarkEntry(node);
    }
    return node;
  }

  void RebuildSubtree(std::uint32_t top, std::uint32_t parent) {
    const bool left = parent != kNoEntry && ix.entries[parent].left == top;
    std::vector<std::uint32_t> nodes, path;
    for (std::uint32_t node = top; node != kNoEntry || !path.empty();) {
      for (; node != kNoEntry; node = ix.entries[node].left) path.push_back(node);
      node = path.back();
      path.pop_back();
      nodes.push_back(node);
      node = ix.entries[node].right;
    }
    Relink(parent, left, Build(nodes, 0, nodes.size()));
  }

  void RebuildAll() {
    SetLink(0, &Entry::child, Build(rootOrder, 0, rootOrder.size()));
    treeRebuild = false;
    treeMax = rootOrder.size();
  }

  std::vector<std::uint32_t>::iterator OrderAt(std::string_view name) {
    return std::lower_bound(rootOrder.begin(), rootOrder.end(), name,
                            [this](std::uint32_t e, std::string_view n) { return NameLess(ix.entries[e].name, n); });
  }

  std::optional<std::uint32_t> Find(std::string_view name) {
    auto it = OrderAt(name);
    if (it == rootOrder.end() || ix.entries[*it].name != name) return std::nullopt;
    return *it;
  }

  // A new element of the root. The tree stays a search tree that is never
  // much deeper than a balanced one: a node that ends too deep has an
  // ancestor whose subtree is lopsided, and that subtree is balanced anew
  // (a scapegoat tree), which costs in proportion to the elements added.
  void Insert(std::uint32_t x) {
    rootOrder.insert(OrderAt(ix.entries[x].name), x);
    ix.entries[x].left = ix.entries[x].right = ix.entries[x].child = kNoEntry;
    ix.entries[x].color = kBlack;
    MarkEntry(x);
    if (treeRebuild) return RebuildAll();
    std::vector<std::uint32_t> path;
    for (std::uint32_t node = ix.entries[0].child; node != kNoEntry;
         node = Less(x, node) ? ix.entries[node].left : ix.entries[node].right)
      path.push_back(node);
    Relink(path.empty() ? kNoEntry : path.back(), !path.empty() && Less(x, path.back()), x);
    const std::size_t n = rootOrder.size();
    treeMax = std::max(treeMax, n);
    if (static_cast<double>(path.size()) <= std::log(static_cast<double>(n)) / std::log(1.5)) return;
    std::size_t below = 1;
    std::uint32_t child = x;
    for (std::size_t i = path.size(); i-- > 0;) {
      const std::uint32_t node = path[i];
      const Entry& e = ix.entries[node];
      const std::size_t size = below + 1 + Count(e.left == child ? e.right : e.left);
      if (3 * below > 2 * size) return RebuildSubtree(node, i > 0 ? path[i - 1] : kNoEntry);
      below = size;
      child = node;
    }
  }

  void Delete(std::uint32_t x) {
    auto at = OrderAt(ix.entries[x].name);
    while (at != rootOrder.end() && *at != x) ++at;
    if (at != rootOrder.end()) rootOrder.erase(at);
    if (treeRebuild) return RebuildAll();
    std::uint32_t parent = kNoEntry, node = ix.entries[0].child;
    while (node != kNoEntry && node != x) {
      parent = node;
      node = Less(x, node) ? ix.entries[node].left : ix.entries[node].right;
    }
    if (node != x) return RebuildAll();  // names alike but for case: not where a search looks
    const bool left = parent != kNoEntry && ix.entries[parent].left == x;
    const Entry& e = ix.entries[x];
    std::uint32_t replacement;
    if (e.left == kNoEntry) {
      replacement = e.right;
    } else if (e.right == kNoEntry) {
      replacement = e.left;
    } else {
      // The next in order takes the node's place.
      std::uint32_t above = x, next = e.right;
      while (ix.entries[next].left != kNoEntry) above = next, next = ix.entries[next].left;
      if (above != x) {
        SetLink(above, &Entry::left, ix.entries[next].right);
        SetLink(next, &Entry::right, e.right);
      }
      SetLink(next, &Entry::left, e.left);
      replacement = next;
    }
    Relink(parent, left, replacement);
    if (3 * rootOrder.size() < 2 * treeMax) RebuildAll();
  }

  // Frees an element and everything under it.
  void FreeElement(std::uint32_t top) {
    std::vector<std::uint32_t> stack{top};
    while (!stack.empty()) {
      std::uint32_t e = stack.back();
      stack.pop_back();
      const Entry& entry = ix.entries[e];
      if (entry.type == kStream) FreeChain(entry);
      if (entry.type == kStorage && entry.child != kNoEntry) stack.push_back(entry.child);
      if (e != top)
        for (std::uint32_t c : {entry.left, entry.right})
          if (c != kNoEntry) stack.push_back(c);
      FreeEntry(e);
    }
  }

  // ---- commit -------------------------------------------------------------

  // Moves sector i of a chain (directory or small-sector table) to a fresh
  // sector, the chain following it.
  void MoveChainSector(std::vector<std::uint32_t>& chain, std::size_t i) {
    const std::uint32_t old = chain[i], moved = Allocate();
    SetFat(moved, ix.fat[old]);
    if (i > 0) SetFat(chain[i - 1], moved);
    Release(old);
    chain[i] = moved;
  }

  // A FAT or DIFAT sector that the file on disk uses moves to a fresh one,
  // the FAT marking it as what it is; false when it is fresh already. (The
  // FAT's list of sectors may grow while a sector is found for it.)
  bool MoveTableSector(std::vector<std::uint32_t>& sectors, std::size_t i, std::uint32_t mark) {
    if (big.fresh.Has(sectors[i])) return false;
    const std::uint32_t old = sectors[i], to = Allocate();
    sectors[i] = to;
    SetFat(to, mark);
    Release(old);
    return true;
  }

  std::size_t DifatNeeded() const {
    const std::size_t perDifat = Per() - 1;
    return ix.fatAt.size() <= kHeaderFat ? 0 : (ix.fatAt.size() - kHeaderFat + perDifat - 1) / perDifat;
  }

  // The highest DIFAT sector whose contents differ from the file's on disk,
  // plus one; 0 for none.
  std::size_t DifatChanged() const {
    const std::size_t perDifat = Per() - 1;
    auto at = [](const std::vector<std::uint32_t>& v, std::size_t i, std::uint32_t none) {
      return i < v.size() ? v[i] : none;
    };
    std::size_t changed = 0;
    for (std::size_t d = 0; d < ix.difatAt.size(); ++d) {
      bool differs = d >= durableDifatAt.size() || at(ix.difatAt, d + 1, kEndOfChain) != at(durableDifatAt, d + 1, kEndOfChain);
      for (std::size_t i = kHeaderFat + d * perDifat; !differs && i < kHeaderFat + (d + 1) * perDifat; ++i)
        differs = at(ix.fatAt, i, kFree) != at(durableFatAt, i, kFree);
      if (differs) changed = d + 1;
    }
    return changed;
  }

  // Every changed table sector and directory sector at a sector of its own
  // that nothing on disk uses. Moving a sector changes the FAT, which then
  // moves too, and the DIFAT that names the FAT's sectors; each sector
  // moves at most once, so this ends.
  void MoveChangedSectors() {
    for (std::size_t i : directoryDirty.List())
      if (!big.fresh.Has(ix.directoryAt[i])) MoveChainSector(ix.directoryAt, i);
    for (std::size_t i : miniFatDirty.List())
      if (!big.fresh.Has(ix.miniFatAt[i])) MoveChainSector(ix.miniFatAt, i);
    for (bool moved = true; moved;) {
      moved = false;
      for (std::size_t k = 0; k < fatDirty.List().size(); ++k) {
        const std::size_t j = fatDirty.List()[k];
        moved = MoveTableSector(ix.fatAt, j, kFatSector) || moved;
      }
      while (ix.difatAt.size() < DifatNeeded()) {
        std::uint32_t s = Allocate();
        SetFat(s, kDifatSector);
        ix.difatAt.push_back(s);
        moved = true;
      }
      for (std::size_t d = 0, n = DifatChanged(); d < n; ++d) moved = MoveTableSector(ix.difatAt, d, kDifatSector) || moved;
    }
  }

  bool WriteSector(std::uint32_t at, const Bytes& sector) { return writes.write(fd, ix.SectorOffset(at), sector); }

  Bytes TableSector(const std::vector<std::uint32_t>& table, std::size_t i) const {
    Bytes sector(ix.SectorSize());
    for (std::size_t k = 0; k < Per(); ++k) StoreU32(&sector[4 * k], table[i * Per() + k]);
    return sector;
  }

  bool DirectorySector(std::size_t i, Bytes& sector) const {
    sector.assign(ix.SectorSize(), 0);
    if (directoryBase[i] != kNoEntry && !DescriptorSource(fd, 0).ReadAt(ix.SectorOffset(directoryBase[i]), sector.data(), sector.size()))
      return false;
    for (std::size_t k = 0; k < ix.EntriesPerSector(); ++k) {
      const Entry& e = ix.entries[i * ix.EntriesPerSector() + k];
      std::uint8_t* at = &sector[kEntrySize * k];
      if (!e.fromFile || e.type == kUnused) {
        std::fill(at, at + kEntrySize, 0);
        const std::u16string name = NameToUtf16(e.name);
        for (std::size_t c = 0; c < name.size(); ++c) StoreU16(at + 2 * c, name[c]);
        if (e.type != kUnused) StoreU16(at + kNameLength, static_cast<std::uint16_t>(2 * (name.size() + 1)));
        at[kType] = e.type;
      }
      at[kColor] = e.type == kUnused ? 0 : e.color;
      StoreU32(at + kLeft, e.left);
      StoreU32(at + kRight, e.right);
      StoreU32(at + kChild, e.child);
      StoreU32(at + kStart, e.type == kUnused ? 0 : e.start);
      StoreU32(at + kSize, static_cast<std::uint32_t>(e.size));
      StoreU32(at + kSize + 4, ix.major == 4 ? static_cast<std::uint32_t>(e.size >> 32) : 0);
    }
    return true;
  }

  Bytes DifatSector(std::size_t d) const {
    Bytes sector(ix.SectorSize());
    const std::size_t perDifat = Per() - 1;
    for (std::size_t k = 0; k < perDifat; ++k) {
      const std::size_t i = kHeaderFat + d * perDifat + k;
      StoreU32(&sector[4 * k], i < ix.fatAt.size() ? ix.fatAt[i] : kFree);
    }
    StoreU32(&sector[4 * perDifat], d + 1 < ix.difatAt.size() ? ix.difatAt[d + 1] : kEndOfChain);
    return sector;
  }

  Bytes Header() const {
    Bytes h = ix.header;
    if (ix.major == 4) StoreU32(&h[kDirectoryCount], static_cast<std::uint32_t>(ix.directoryAt.size()));
    StoreU32(&h[kFatCount], static_cast<std::uint32_t>(ix.fatAt.size()));
    StoreU32(&h[kFirstDirectory], ix.directoryAt.front());
    StoreU32(&h[kFirstMiniFat], ix.miniFatAt.empty() ? kEndOfChain : ix.miniFatAt.front());
    StoreU32(&h[kMiniFatCount], static_cast<std::uint32_t>(ix.miniFatAt.size()));
    StoreU32(&h[kFirstDifat], ix.difatAt.empty() ? kEndOfChain : ix.difatAt.front());
    StoreU32(&h[kDifatCount], static_cast<std::uint32_t>(ix.difatAt.size()));
    for (std::size_t i = 0; i < kHeaderFat; ++i) StoreU32(&h[kDifat + 4 * i], i < ix.fatAt.size() ? ix.fatAt[i] : kFree);
    return h;
  }

  bool WriteChanges() {
    Bytes sector;
    for (std::size_t i : directoryDirty.List())
      if (!DirectorySector(i, sector) || !WriteSector(ix.directoryAt[i], sector)) return false;
    for (std::size_t i : miniFatDirty.List())
      if (!WriteSector(ix.miniFatAt[i], TableSector(ix.miniFat, i))) return false;
    for (std::size_t j : fatDirty.List())
      if (!WriteSector(ix.fatAt[j], TableSector(ix.fat, j))) return false;
    for (std::size_t d = 0; d < ix.difatAt.size(); ++d)
      if (big.fresh.Has(ix.difatAt[d]) && !WriteSector(ix.difatAt[d], DifatSector(d))) return false;
    // Whole sectors: a last stream's sector may have been written only in
    // part. And the notes are the user's alone, as every earlier version
    // left the file.
    struct stat st {};
    const auto whole = static_cast<off_t>((end + 1) << ix.shift);
    if (::fstat(fd, &st) != 0 || (st.st_size < whole && ::ftruncate(fd, whole) != 0)) return false;
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return false;
    return writes.sync(fd) && writes.write(fd, 0, Header()) && writes.sync(fd);
  }

  bool Commit() {
    if (!changed) return true;
    MoveChangedSectors();
    if (!WriteChanges()) {
      // The header may or may not be on disk: from now on nothing this
      // attempt handed out is handed out again before a commit succeeds,
      // and the next attempt writes every changed sector anew.
      big.fresh.Clear();
      small.fresh.Clear();
      durableFatAt.clear();
      durableDifatAt.clear();
      return false;
    }
    big.Committed();
    small.Committed();
    fatDirty.Clear();
    directoryDirty.Clear();
    miniFatDirty.Clear();
    directoryBase = ix.directoryAt;
    durableFatAt = ix.fatAt;
    durableDifatAt = ix.difatAt;
    changed = false;
    TrimEnd();
    return true;
  }

  // Free sectors at the file's end are cut off, once nothing on disk uses them.
  void TrimEnd() {
    const std::uint64_t before = end;
    while (end > 0 && big.pool.Has(static_cast<std::uint32_t>(end - 1))) big.pool.Drop(static_cast<std::uint32_t>(--end));
    if (end < before) (void)!::ftruncate(fd, static_cast<off_t>((end + 1) << ix.shift));
  }
};

CompoundFile::CompoundFile(FileWrites writes) : writes_(std::move(writes)) {}

CompoundFile::~CompoundFile() {
  editor_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool CompoundFile::TakeLock(const std::string& path) {
  std::string lockPath = path + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    problem_ = "cannot open " + lockPath + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    problem_ = "in use by another program";
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  return true;
}

// Never written over: the unreadable file keeps its bytes under a new name
// that no earlier one has.
bool CompoundFile::MoveAside(const std::string& path) {
  std::string base = path + ".bad-" + LocalTimeStamp();
  for (int n = 0; n < 100; ++n) {
    std::string target = n == 0 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      movedTo_ = target;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

CompoundFile::OpenResult CompoundFile::Open(const std::string& path) {
  if (!TakeLock(path)) return OpenResult::Failed;
  RemoveStaleTemporaries(path);
  auto load = [this](int fd, std::uint64_t size) {
    const char* why = "";
    std::optional<Index> index = ReadIndex(DescriptorSource(fd, size), &why);
    if (!index) {
      problem_ = why;
      ::close(fd);
      return false;
    }
    editor_ = std::make_unique<Editor>(fd, std::move(*index), writes_);
    return true;
  };
  int fd = -1;
  std::uint64_t size = 0;
  FileOpen opened = OpenRegular(path, fd, size, problem_);
  if (opened == FileOpen::Opened && load(fd, size)) return OpenResult::Opened;
  OpenResult result = OpenResult::Created;
  if (opened != FileOpen::Missing) {
    if (!MoveAside(path)) {
      problem_ += "; it cannot be moved aside: " + std::string(std::strerror(errno));
      return OpenResult::Failed;
    }
    result = OpenResult::MovedAside;
  }
  const Bytes empty = EmptyFile();
  std::string why;
  if (!ReplaceFileAtomically(path, AsText(empty), 0600) || OpenRegular(path, fd, size, why) != FileOpen::Opened ||
      !load(fd, size)) {
    problem_ = (problem_.empty() ? "" : problem_ + "; ") + "it cannot be written: " + std::strerror(errno);
    return OpenResult::Failed;
  }
  return result;
}

std::optional<CompoundStore::Entry> CompoundStore::Find(std::string_view name) const {
  for (Entry& entry : List())
    if (entry.name == name) return std::move(entry);
  return std::nullopt;
}

namespace {
CompoundStore::Entry Listed(const cfb::Entry& entry) {
  return {entry.name, entry.type == kStream, entry.type == kStream ? entry.size : 0, entry.unreadable};
}
}  // namespace

std::vector<CompoundStore::Entry> CompoundFile::List() const {
  std::vector<Entry> entries;
  if (!editor_) return entries;
  entries.reserve(editor_->rootOrder.size());
  for (std::uint32_t e : editor_->rootOrder) entries.push_back(Listed(editor_->ix.entries[e]));
  return entries;
}

std::optional<CompoundStore::Entry> CompoundFile::Find(std::string_view name) const {
  if (!editor_) return std::nullopt;
  std::optional<std::uint32_t> e = editor_->Find(name);
  if (!e) return std::nullopt;
  return Listed(editor_->ix.entries[*e]);
}

std::optional<Bytes> CompoundFile::Read(std::string_view name) const {
  if (!editor_) return std::nullopt;
  std::optional<std::uint32_t> e = editor_->Find(name);
  Bytes bytes;
  if (!e || editor_->ix.entries[*e].type != kStream || !editor_->Read(editor_->ix.entries[*e], bytes)) return std::nullopt;
  return bytes;
}

bool CompoundFile::Write(std::string_view name, ByteView bytes) {
  if (!editor_ || name.empty() || Utf16Length(name) > kMaxNameBytes / 2 - 1) return false;
  Editor& ed = *editor_;
  std::optional<std::uint32_t> e = ed.Find(name);
  if (e && (ed.ix.entries[*e].type != kStream || ed.ix.entries[*e].unreadable)) return false;
  if (e && ed.ix.entries[*e].size == bytes.size()) {
    Bytes now;
    if (ed.Read(ed.ix.entries[*e], now) && std::equal(now.begin(), now.end(), bytes.begin(), bytes.end())) return true;
  }
  std::optional<std::uint32_t> start = ed.WriteChain(bytes);
  if (!start) return false;
  if (e) {
    ed.FreeChain(ed.ix.entries[*e]);
  } else {
    e = ed.NewEntry();
    ed.ix.entries[*e].name = name;
    ed.ix.entries[*e].type = kStream;
    ed.Insert(*e);
  }
  ed.ix.entries[*e].start = *start;
  ed.ix.entries[*e].size = bytes.size();
  ed.MarkEntry(*e);
  ed.changed = true;
  return true;
}

bool CompoundFile::Remove(std::string_view name) {
  if (!editor_) return false;
  std::optional<std::uint32_t> e = editor_->Find(name);
  if (!e || editor_->ix.entries[*e].unreadable) return false;
  editor_->Delete(*e);
  editor_->FreeElement(*e);
  editor_->changed = true;
  return true;
}

bool CompoundFile::Commit() { return editor_ && editor_->Commit(); }

}  // namespace ostrel
