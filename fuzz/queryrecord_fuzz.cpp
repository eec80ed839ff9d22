// The query library: a console's query record (sent through the server) and
// the machine reports it is matched against. The input is u16 L, L bytes of
// query record, then the report; the record alone is also tried as a whole.
#include "harness.h"
#include "outside/query/match.h"
#include "outside/query/queryrecord.h"

using namespace ostrel;
using namespace ostrel::query;

namespace {

// The criteria's texts through the matching rules on their own.
void TryTexts(const QueryRecord& q) {
  for (const std::string* s : {&q.processorSpeed, &q.memory, &q.driveTotal, &q.upTime}) {
    (void)ParseQuantity(*s);
    (void)ParseUpTime(*s);
    FUZZ_CHECK(WildcardMatches("*", *s));
    // A pattern without wildcards matches itself, whatever its case.
    if (s->find_first_of("*?") == std::string::npos) FUZZ_CHECK(WildcardMatches(*s, *s));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView bytes(data, size);
  if (auto whole = DecodeQueryRecord(bytes)) TryTexts(*whole);
  ByteReader r(bytes);
  const std::uint16_t length = r.u16();
  ByteView record = r.raw(length);
  if (!r.ok()) return 0;
  ByteView report = bytes.subspan(r.position());
  auto query = DecodeQueryRecord(record);
  if (!query) return 0;
  (void)ReportMatches(*query, report);
  // "*" everywhere asks nothing: every report that reads whole matches it.
  QueryRecord any;
  for (std::string* s : {&any.processorType, &any.processorSpeed, &any.processorVendor, &any.processorCount,
                         &any.memory, &any.osName, &any.majorVersion, &any.minorVersion, &any.buildNumber,
                         &any.additionalInfo, &any.productId, &any.productKey, &any.registeredOrganisation,
                         &any.registeredOwner, &any.ipAddress, &any.systemName, &any.userName, &any.driveCount,
                         &any.driveLetter, &any.driveTotal, &any.driveFree, &any.driveType, &any.printerCount,
                         &any.printerName, &any.printerPath, &any.printerType, &any.printerStatus, &any.upTime,
                         &any.classCount, &any.deviceClass, &any.deviceCount, &any.description, &any.friendlyName,
                         &any.manufacturer, &any.hidden, &any.secondValue})
    *s = std::string("*");
  FUZZ_CHECK(ReportMatches(any, report) == ParseReport(report).has_value());
  return 0;
}
