// Reading the query record, bounded by the bytes received.
#include "outside/query/queryrecord.h"

namespace ostrel::query {

std::optional<QueryRecord> DecodeQueryRecord(ByteView bytes) {
  ByteReader in(bytes);
  QueryRecord q;
  for (std::string* s : {&q.processorType, &q.processorSpeed, &q.processorVendor, &q.processorCount, &q.memory,
                         &q.osName, &q.majorVersion, &q.minorVersion, &q.buildNumber, &q.additionalInfo,
                         &q.productId, &q.productKey, &q.registeredOrganisation, &q.registeredOwner,
                         &q.ipAddress, &q.systemName, &q.userName, &q.driveCount, &q.driveLetter, &q.driveTotal,
                         &q.driveFree, &q.driveType, &q.printerCount, &q.printerName, &q.printerPath})
    *s = in.str16();
  q.printerFlag = in.u8();
  for (std::string* s : {&q.printerType, &q.printerStatus, &q.upTime, &q.classCount, &q.deviceClass,
                         &q.deviceCount, &q.description, &q.friendlyName, &q.manufacturer, &q.hidden,
                         &q.secondValue})
    *s = in.str16();
  const std::uint16_t n = in.u16();
  // A console asks for at most three programs. More is not a record a console
  // builds, and thousands of names would each be compared with every program
  // of every machine while the machine database is locked.
  if (!in.ok() || n > kMaxSoftwareCriteria) return std::nullopt;
  q.software.reserve(n);
  for (std::uint16_t i = 0; i < n; ++i) q.software.push_back(in.str16());
  if (!in.atEnd()) return std::nullopt;
  return q;
}

}  // namespace ostrel::query
