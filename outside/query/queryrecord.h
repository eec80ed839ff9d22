// The query record as the query library reads it: one criterion in the place
// of each item of the machine report, "*" meaning any value.
//   25 str (processor type, speed, vendor, count, memory, operating system,
//   major, minor, build, additional information, product id, product key,
//   organisation, owner, IP address, system name, user name, drive count,
//   drive letter, drive total, drive free, drive type, printer count, printer
//   name, printer path), u8 printer flag (0xFF: any), 11 str (printer type,
//   printer status, up time, device-class count, device class, device count,
//   description, friendly name, manufacturer, hidden flag, second value),
//   u16 n, n str (software names), n at most kMaxSoftwareCriteria.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel::query {

inline constexpr std::uint8_t kAnyFlag = 0xFF;

// The three software boxes of the query pages.
inline constexpr std::uint16_t kMaxSoftwareCriteria = 3;

struct QueryRecord {
  std::string processorType, processorSpeed, processorVendor, processorCount, memory;
  std::string osName, majorVersion, minorVersion, buildNumber, additionalInfo;
  std::string productId, productKey, registeredOrganisation, registeredOwner;
  std::string ipAddress, systemName, userName;
  std::string driveCount, driveLetter, driveTotal, driveFree, driveType;
  std::string printerCount, printerName, printerPath;
  std::uint8_t printerFlag = kAnyFlag;
  std::string printerType, printerStatus;
  std::string upTime;
  std::string classCount, deviceClass, deviceCount, description, friendlyName, manufacturer, hidden, secondValue;
  std::vector<std::string> software;
};

// None when the bytes are not exactly one record.
std::optional<QueryRecord> DecodeQueryRecord(ByteView record);

}  // namespace ostrel::query
