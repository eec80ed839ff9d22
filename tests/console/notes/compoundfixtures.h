// Compound files laid out by hand from the format, never by libgsf: version
// 3, 512-byte sectors; the FAT first (named in the header, at most 109
// sectors), then the directory, then each stream's sectors. Every stream
// with bytes lies in big sectors (none uses the mini stream); a stream may
// instead claim another's sectors, which no honest file does.
#pragma once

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
    for (std::size_t c = 0; c < e.name.size(); ++c) StoreU16(&file[at + 2 * c], static_cast<std::uint16_t>(e.name[c]));
    StoreU16(&file[at + 0x40], static_cast<std::uint16_t>(2 * (e.name.size() + 1)));
    file[at + 0x42] = e.type;
    file[at + 0x43] = 1;  // black
    PutU32(file, at + 0x44, e.left);
    PutU32(file, at + 0x48, e.right);
    PutU32(file, at + 0x4C, e.child);
    PutU32(file, at + 0x74, starts[i]);
    PutU32(file, at + 0x78, sizes[i]);
    if (e.sharesSectorsOf < 0 && !e.data.empty()) std::copy(e.data.begin(), e.data.end(), file.begin() + SectorOffset(starts[i]));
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

}  // namespace ostrel::testing
