// LicenceItem: one software product of the licence table as the console
// holds it (the wire's LicenceRecord). Texts are wire text (Windows-1252).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// Licences owned without a limit.
inline constexpr std::uint32_t kUnlimitedLicences = 0xFFFFFFFF;

struct LicenceItem {
  std::uint8_t alertFlag = 0;  // any value but 0 means alertable
  std::string name;            // compared byte for byte
  std::uint32_t installations = 0;
  std::uint32_t licences = 0;
  std::uint32_t alertLimit = 0;
  std::string installedOn;  // machine names, each followed by ";"
};

// The whole table, in the order of the server's reply.
using LicenceTable = std::vector<LicenceItem>;

}  // namespace ostrel
