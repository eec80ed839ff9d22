// The layout of an OLE compound file as the note store's reader and writer
// both see it: the header's fields, the sector tables, the directory, and
// the index the reader makes of a file (everything but the streams' bytes,
// which stay in the file until someone asks for them).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel::cfb {

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::uint32_t kFree = 0xFFFFFFFF;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderFat = 109;  // FAT sectors named in the header itself
inline constexpr std::size_t kEntrySize = 128;
inline constexpr unsigned kMiniShift = 6;
inline constexpr std::uint32_t kMiniCutoff = 4096;
inline constexpr std::uint16_t kMaxNameBytes = 64;

// Header fields.
inline constexpr std::size_t kMajorVersion = 0x1A, kByteOrder = 0x1C, kSectorShift = 0x1E, kMiniSectorShift = 0x20,
                             kDirectoryCount = 0x28, kFatCount = 0x2C, kFirstDirectory = 0x30, kCutoff = 0x38,
                             kFirstMiniFat = 0x3C, kMiniFatCount = 0x40, kFirstDifat = 0x44, kDifatCount = 0x48,
                             kDifat = 0x4C;
// Directory entry fields.
inline constexpr std::size_t kNameLength = 0x40, kType = 0x42, kColor = 0x43, kLeft = 0x44, kRight = 0x48,
                             kChild = 0x4C, kClassId = 0x50, kStart = 0x74, kSize = 0x78;
enum : std::uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum : std::uint8_t { kRed = 0, kBlack = 1 };

// One directory entry, as much of it as reading and changing the tree needs;
// the rest (class id, times, state) stays in the file's bytes.
struct Entry {
  std::string name;  // UTF-8
  std::uint8_t type = kUnused;
  std::uint8_t color = kBlack;
  std::uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
  bool fromFile = false;  // the file's bytes of the entry hold its other fields
  // A stream whose chain cannot be followed for its size: it leaves the file,
  // ends early, loops, or meets another stream's sectors. Its bytes cannot
  // be read, and it is kept as it lies.
  bool unreadable = false;
};

struct Index {
  std::uint16_t major = 3;
  unsigned shift = 9;
  std::uint64_t sectors = 0;  // whole sectors after the header
  Bytes header;               // the file's first 512 bytes
  std::vector<std::uint32_t> fat;                // the next sector of each sector the FAT covers
  std::vector<std::uint32_t> fatAt, difatAt;     // where the FAT's and the DIFAT's own sectors lie
  std::vector<std::uint32_t> miniFat, miniFatAt;  // the small sectors' table, and where it lies
  std::vector<std::uint32_t> miniStream;         // the root's sectors, which hold the small sectors
  std::vector<std::uint32_t> directoryAt;
  std::vector<Entry> entries;
  std::vector<bool> taken, miniTaken;  // sectors that some chain needs
  std::vector<bool> reached;           // entries that a storage's tree reaches (the root included)
  // Sectors and small sectors that an unreadable stream's chain reaches:
  // never handed out again, so that no change to the file writes over them.
  std::vector<bool> kept, miniKept;
  // Where such a chain points past what the file holds (a sector past its
  // end, a small sector past the root's stream): after these sectors and
  // small sectors, and from these entries. The writer ends the chains there,
  // so that nothing it adds later is taken for part of those streams.
  std::vector<std::uint32_t> pastAfter, miniPastAfter, pastFrom;
  // Each storage's elements in the order of its tree, by entry.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;

  std::size_t SectorSize() const { return std::size_t{1} << shift; }
  std::uint64_t SectorOffset(std::uint32_t s) const { return (static_cast<std::uint64_t>(s) + 1) << shift; }
  std::size_t EntriesPerSector() const { return SectorSize() / kEntrySize; }
  std::size_t IdsPerSector() const { return SectorSize() / 4; }
  bool IsSmall(std::uint64_t size) const { return size < kMiniCutoff; }
  bool IsKept(std::uint32_t s) const { return s < kept.size() && kept[s]; }
  bool IsMiniKept(std::uint32_t m) const { return m < miniKept.size() && miniKept[m]; }
  // Small sectors the root's sectors hold.
  std::uint64_t MiniCapacity() const { return static_cast<std::uint64_t>(miniStream.size()) << (shift - kMiniShift); }
  // Where small sector m lies in the file: inside the root's sectors.
  std::uint64_t MiniOffset(std::uint32_t m) const {
    const std::uint64_t at = static_cast<std::uint64_t>(m) << kMiniShift;
    return SectorOffset(miniStream[at >> shift]) + (at & (SectorSize() - 1));
  }
};

// How many pieces of 2^shift bytes hold `size` bytes.
inline std::uint64_t PiecesFor(std::uint64_t size, unsigned shift) {
  return (size >> shift) + ((size & ((std::uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
}

}  // namespace ostrel::cfb
