// Compound files laid out by hand from the format, never by the code under
// test. HandMadeCompoundFile: version 3, 512-byte sectors; the FAT first
// (named in the header, at most 109 sectors), then the directory, then each
// stream's sectors. Every stream with bytes lies in big sectors (none uses
// the mini stream); a stream may instead claim another's sectors, which no
// honest file does. LaidOutFile: the way other writers lay a file out, small
// streams in the mini stream, 512- or 4096-byte sectors, the FAT after
// everything else and the DIFAT when it needs more than the header's 109,
// and the root's size short of its stream as a file changed in place has it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "golden.h"

namespace ostrel::testing {

inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

struct DirEntry {
  std::u16string name;
  std::uint8_t type;  // 1 storage, 2 stream, 5 root
  std::uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
  Bytes data;
  int sharesSectorsOf = -1;  // another entry whose chain and size this one claims
};

inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t GetU32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Where sector s and directory entry e of a file made here begin.
inline std::size_t SectorOffset(std::uint32_t s) { return 512 * (1 + static_cast<std::size_t>(s)); }
inline std::uint32_t FatSectors(const Bytes& file) { return GetU32(file, 0x2C); }
inline std::size_t EntryOffset(const Bytes& file, std::size_t e) { return SectorOffset(FatSectors(file)) + 128 * e; }
// The FAT's entry for sector s.
inline std::size_t FatOffset(std::uint32_t s) { return SectorOffset(s / 128) + 4 * (s % 128); }

// A directory entry's name, kind, colour and links at `at`.
inline void PutEntry(Bytes& file, std::size_t at, const DirEntry& e, std::uint8_t color) {
  for (std::size_t c = 0; c < e.name.size(); ++c) StoreU16(&file[at + 2 * c], static_cast<std::uint16_t>(e.name[c]));
  StoreU16(&file[at + 0x40], static_cast<std::uint16_t>(2 * (e.name.size() + 1)));
  file[at + 0x42] = e.type;
  file[at + 0x43] = color;
  PutU32(file, at + 0x44, e.left);
  PutU32(file, at + 0x48, e.right);
  PutU32(file, at + 0x4C, e.child);
}

inline Bytes HandMadeCompoundFile(const std::vector<DirEntry>& entries) {
  constexpr std::uint32_t kFatSect = 0xFFFFFFFD, kFree = 0xFFFFFFFF;
  const auto dirSectors = static_cast<std::uint32_t>((entries.size() + 3) / 4);
  std::uint32_t dataSectors = 0;
  for (const DirEntry& e : entries)
    if (e.sharesSectorsOf < 0) dataSectors += static_cast<std::uint32_t>((e.data.size() + 511) / 512);
  std::uint32_t fatSectors = 1;
  while (fatSectors * 128 < fatSectors + dirSectors + dataSectors) ++fatSectors;
  if (fatSectors > 109) throw std::invalid_argument("HandMadeCompoundFile: more FAT than the header names");

  std::vector<std::uint32_t> fat(128 * fatSectors, kFree);
  for (std::uint32_t s = 0; s < fatSectors; ++s) fat[s] = kFatSect;
  auto chain = [&fat](std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 == count ? kEndOfChain : first + i + 1;
  };
  chain(fatSectors, dirSectors);
  std::uint32_t next = fatSectors + dirSectors;
  std::vector<std::uint32_t> starts, sizes;
  for (const DirEntry& e : entries) {
    if (e.sharesSectorsOf >= 0) {
      starts.push_back(starts.at(static_cast<std::size_t>(e.sharesSectorsOf)));
      sizes.push_back(sizes.at(static_cast<std::size_t>(e.sharesSectorsOf)));
      continue;
    }
    auto count = static_cast<std::uint32_t>((e.data.size() + 511) / 512);
    starts.push_back(count ? next : kEndOfChain);
    sizes.push_back(static_cast<std::uint32_t>(e.data.size()));
    chain(next, count);
    next += count;
  }

  Bytes file(SectorOffset(next), 0);
  const Bytes header = Hex("D0 CF 11 E0 A1 B1 1A E1  00000000 00000000 00000000 00000000"
                           "3E 00  03 00  FE FF  09 00  06 00"  // versions 3.62, byte order, 512 and 64
                           "00 00 00 00 00 00  00 00 00 00");   // reserved; no directory sectors counted
  std::copy(header.begin(), header.end(), file.begin());
  PutU32(file, 0x2C, fatSectors);
  PutU32(file, 0x30, fatSectors);  // the directory follows the FAT
  PutU32(file, 0x38, 0x1000);      // mini stream cut-off
  PutU32(file, 0x3C, kEndOfChain);  // no mini FAT
  PutU32(file, 0x44, kEndOfChain);  // no DIFAT sectors
  for (std::uint32_t i = 0; i < 109; ++i) PutU32(file, 0x4C + 4 * i, i < fatSectors ? i : kFree);
  for (std::size_t s = 0; s < fat.size(); ++s) PutU32(file, FatOffset(static_cast<std::uint32_t>(s)), fat[s]);
  for (std::size_t i = 0; i < 4 * dirSectors; ++i) {
    std::size_t at = EntryOffset(file, i);
    if (i >= entries.size()) {
      for (std::size_t f : {0x44, 0x48, 0x4C}) PutU32(file, at + f, kFree);
      continue;
    }
    const DirEntry& e = entries[i];
    PutEntry(file, at, e, 1);  // black
    PutU32(file, at + 0x74, starts[i]);
    PutU32(file, at + 0x78, sizes[i]);
    if (e.sharesSectorsOf < 0 && !e.data.empty()) std::copy(e.data.begin(), e.data.end(), file.begin() + SectorOffset(starts[i]));
  }
  return file;
}

// LaidOutFile's choices, each a way some writer lays its files out.
struct Layout {
  unsigned shift = 9;      // 512-byte sectors (version 3) or 12: 4096 (version 4)
  bool oneChain = false;   // the mini stream and every regular stream in one chain, each running on into the next
  std::uint8_t color = 1;  // every entry's colour (one writer makes them all red)
  // When not 0, the small sectors the root's size states, fewer than its
  // chain holds and the small streams use: a writer that deletes and adds
  // streams in place leaves the size where it was.
  std::uint32_t rootStatesSmall = 0;
};

// Order of the sectors: mini FAT, mini stream, regular streams in the order
// of the entries, directory, FAT, DIFAT. Streams under 4096 bytes lie in the
// mini stream, each from a 64-byte boundary. The entries' links are as given.
inline Bytes LaidOutFile(const std::vector<DirEntry>& entries, Layout layout = {}) {
  constexpr std::uint32_t kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC, kFree = 0xFFFFFFFF;
  const std::size_t sector = std::size_t{1} << layout.shift, per = sector / 4;
  auto pieces = [](std::size_t n, std::size_t size) { return static_cast<std::uint32_t>((n + size - 1) / size); };
  Bytes mini;
  std::vector<std::uint32_t> starts(entries.size(), kEndOfChain);
  std::vector<std::uint32_t> miniNext;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Bytes& d = entries[i].data;
    if (d.empty() || d.size() >= 4096) continue;
    starts[i] = static_cast<std::uint32_t>(mini.size() / 64);
    mini.insert(mini.end(), d.begin(), d.end());
    mini.resize(64 * pieces(mini.size(), 64), 0);
    for (std::uint32_t m = starts[i]; m < mini.size() / 64; ++m)
      miniNext.push_back(m + 1 == mini.size() / 64 ? kEndOfChain : m + 1);
  }
  const std::uint32_t miniFatSectors = pieces(miniNext.size(), per);
  const std::uint32_t miniSectors = pieces(mini.size(), sector);
  std::vector<std::uint32_t> fat;
  auto chain = [&fat](std::uint32_t count) {
    const auto first = static_cast<std::uint32_t>(fat.size());
    for (std::uint32_t i = 0; i < count; ++i) fat.push_back(i + 1 == count ? kEndOfChain : first + i + 1);
    return count ? first : kEndOfChain;
  };
  const std::uint32_t miniFatStart = chain(miniFatSectors);
  std::vector<std::uint32_t> runs;  // the last sector of each piece of the one chain
  const std::uint32_t miniStart = chain(miniSectors);
  if (miniSectors) runs.push_back(static_cast<std::uint32_t>(fat.size() - 1));
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].data.size() < 4096) continue;
    starts[i] = chain(pieces(entries[i].data.size(), sector));
    runs.push_back(static_cast<std::uint32_t>(fat.size() - 1));
  }
  if (layout.oneChain)
    for (std::size_t r = 0; r + 1 < runs.size(); ++r) fat[runs[r]] = runs[r] + 1;
  const std::uint32_t dirStart = chain(pieces(entries.size(), sector / 128));
  const auto used = static_cast<std::uint32_t>(fat.size());
  std::uint32_t fatSectors = 1, difatSectors = 0;
  for (;;) {
    difatSectors = fatSectors > 109 ? pieces(fatSectors - 109, per - 1) : 0;
    if (fatSectors * per >= used + fatSectors + difatSectors) break;
    ++fatSectors;
  }
  for (std::uint32_t i = 0; i < fatSectors; ++i) fat.push_back(kFatSect);
  for (std::uint32_t i = 0; i < difatSectors; ++i) fat.push_back(kDifSect);
  const auto total = static_cast<std::uint32_t>(fat.size());
  fat.resize(fatSectors * per, kFree);

  Bytes file(sector * (1 + static_cast<std::size_t>(total)), 0);
  auto at = [sector](std::uint32_t s) { return sector * (1 + static_cast<std::size_t>(s)); };
  const Bytes header = Hex("D0 CF 11 E0 A1 B1 1A E1  00000000 00000000 00000000 00000000  3E 00");
  std::copy(header.begin(), header.end(), file.begin());
  StoreU16(&file[0x1A], layout.shift == 12 ? 4 : 3);
  StoreU16(&file[0x1C], 0xFFFE);
  StoreU16(&file[0x1E], static_cast<std::uint16_t>(layout.shift));
  StoreU16(&file[0x20], 6);
  if (layout.shift == 12) PutU32(file, 0x28, pieces(entries.size(), sector / 128));
  PutU32(file, 0x2C, fatSectors);
  PutU32(file, 0x30, dirStart);
  PutU32(file, 0x38, 0x1000);
  PutU32(file, 0x3C, miniFatStart);
  PutU32(file, 0x40, miniFatSectors);
  const std::uint32_t firstFat = used, firstDifat = used + fatSectors;
  PutU32(file, 0x44, difatSectors ? firstDifat : kEndOfChain);
  PutU32(file, 0x48, difatSectors);
  for (std::uint32_t i = 0; i < 109; ++i) PutU32(file, 0x4C + 4 * i, i < fatSectors ? firstFat + i : kFree);
  for (std::uint32_t d = 0; d < difatSectors; ++d) {
    for (std::uint32_t k = 0; k + 1 < per; ++k) {
      const std::uint32_t i = 109 + d * static_cast<std::uint32_t>(per - 1) + k;
      PutU32(file, at(firstDifat + d) + 4 * k, i < fatSectors ? firstFat + i : kFree);
    }
    PutU32(file, at(firstDifat + d) + 4 * (per - 1), d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
  }
  for (std::size_t s = 0; s < fat.size(); ++s) PutU32(file, at(firstFat + static_cast<std::uint32_t>(s / per)) + 4 * (s % per), fat[s]);
  for (std::size_t m = 0; m < miniFatSectors * per; ++m)
    PutU32(file, at(miniFatStart + static_cast<std::uint32_t>(m / per)) + 4 * (m % per), m < miniNext.size() ? miniNext[m] : kFree);
  for (std::size_t b = 0; b < mini.size(); ++b) file[at(miniStart + static_cast<std::uint32_t>(b / sector)) + b % sector] = mini[b];
  const std::size_t perEntry = sector / 128;
  for (std::size_t i = 0; i < pieces(entries.size(), perEntry) * perEntry; ++i) {
    std::size_t e = at(dirStart + static_cast<std::uint32_t>(i / perEntry)) + 128 * (i % perEntry);
    if (i >= entries.size()) {
      for (std::size_t f : {0x44, 0x48, 0x4C}) PutU32(file, e + f, kFree);
      continue;
    }
    const DirEntry& d = entries[i];
    PutEntry(file, e, d, layout.color);
    const bool root = i == 0;
    PutU32(file, e + 0x74, root ? (miniSectors ? miniStart : kEndOfChain) : starts[i]);
    const std::size_t rootSize = layout.rootStatesSmall ? 64 * std::size_t{layout.rootStatesSmall} : mini.size();
    PutU32(file, e + 0x78, static_cast<std::uint32_t>(root ? rootSize : d.data.size()));
    if (!root && d.data.size() >= 4096)
      for (std::size_t b = 0; b < d.data.size(); ++b) file[at(starts[i] + static_cast<std::uint32_t>(b / sector)) + b % sector] = d.data[b];
  }
  return file;
}

// A note stream's name: the letter and the number in nine places.
inline std::u16string NoteName(char letter, int number) {
  std::string digits = std::to_string(number);
  std::u16string name(1, static_cast<char16_t>(letter));
  name.append(9 - digits.size(), u' ');
  for (char c : digits) name.push_back(static_cast<char16_t>(c));
  return name;
}

// The root and the streams, linked the way OLE::Storage_Lite links them: a
// tree whose order is not the file's (in order: C 0, D 0, C 1, D 1, ...).
inline std::vector<DirEntry> NotesTree(const std::vector<std::pair<std::u16string, Bytes>>& streams) {
  std::vector<DirEntry> e{{u"Root Entry", 5, kNoEntry, kNoEntry, 1, {}}};
  for (std::size_t i = 0; i < streams.size(); ++i)
    e.push_back({streams[i].first, 2, kNoEntry, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kNoEntry,
                 kNoEntry, streams[i].second});
  return e;
}

}  // namespace ostrel::testing
