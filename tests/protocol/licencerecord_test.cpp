// The licence record and its table pinned against hand-written bytes: read
// in memory, laid out in memory, changed where it lies, and read as it
// arrives, with every cut and every refused length.
#include "protocol/licencerecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "golden.h"

namespace ostrel {
namespace {

// Two records: "Office" alertable, on three PCs, unlimited licences, alert
// limit 2; then a product with an empty name, alerts off, on no PC, one
// licence.
const Bytes kTable = Hex(R"(00 00 00 00  02 00 00 00
                            01  06 00 "Office"  03 00 00 00  FF FF FF FF  02 00 00 00  0D 00 00 00 "pc1;pc2;pc10;"
                            00  00 00           00 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00)");
constexpr std::size_t kOfficeAt = 8, kUnnamedAt = 46;

struct Expected {
  std::size_t offset;
  std::uint8_t flag;
  std::string name;
  std::uint32_t installed, licences, limit;
  std::string pcs;
};
const Expected kRecords[] = {{kOfficeAt, 1, "Office", 3, 0xFFFFFFFF, 2, "pc1;pc2;pc10;"},
                             {kUnnamedAt, 0, "", 0, 1, 0, ""}};

std::vector<Expected> Seen(ByteView table, bool* whole = nullptr) {
  std::vector<Expected> seen;
  const bool ok = ForEachLicenceRecord(table, [&](const LicenceRecordView& v) {
    seen.push_back({v.offset, v.alert_flag, std::string(v.swname), v.installed, v.licences, v.alert_limit,
                    std::string(v.sysnames)});
    return true;
  });
  if (whole) *whole = ok;
  return seen;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.offset == b.offset && a.flag == b.flag && a.name == b.name && a.installed == b.installed &&
         a.licences == b.licences && a.limit == b.limit && a.pcs == b.pcs;
}

TEST(LicenceRecord, TheTableReadInMemory) {
  ASSERT_EQ(kTable.size(), 65u);
  bool whole = false;
  EXPECT_EQ(Seen(kTable, &whole), std::vector<Expected>(std::begin(kRecords), std::end(kRecords)));
  EXPECT_TRUE(whole);
  EXPECT_EQ(LicenceRecordCount(kTable), 2u);
  // The walk stops where its caller says.
  int calls = 0;
  EXPECT_TRUE(ForEachLicenceRecord(kTable, [&](const LicenceRecordView&) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1);
}

TEST(LicenceRecord, EveryPrefixOfTheTableFailsAfterTheWholeRecordsBeforeIt) {
  for (std::size_t n = 0; n < kTable.size(); ++n) {
    Bytes cut(kTable.begin(), kTable.begin() + static_cast<std::ptrdiff_t>(n));
    bool whole = true;
    const std::vector<Expected> seen = Seen(cut, &whole);
    EXPECT_FALSE(whole) << "prefix " << n;
    EXPECT_EQ(seen.size(), n < kUnnamedAt ? 0u : 1u) << "prefix " << n;
    EXPECT_EQ(LicenceRecordCount(cut), n < 8 ? 0u : 2u) << "prefix " << n;
  }
}

TEST(LicenceRecord, TheTableLaidOutInMemory) {
  const std::string pcs = "pc1;pc2;pc10;";
  const std::uint64_t size = LICENCE_TABLE_HEAD_SIZE + LicenceRecordHeadSize(6) + pcs.size() + LicenceRecordHeadSize(0);
  ASSERT_EQ(size, kTable.size());
  Bytes table(size, 0xEE);  // what the memory held before is overwritten
  std::uint8_t* at = WriteLicenceTableHead(table.data(), 2);
  at = WriteLicenceRecordHead(at, {1, "Office", 3, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(pcs.size())});
  std::memcpy(at, pcs.data(), pcs.size());
  at = WriteLicenceRecordHead(at + pcs.size(), {0, "", 0, 1, 0, 0});
  EXPECT_EQ(at, table.data() + table.size());
  EXPECT_EQ(table, kTable);
}

TEST(LicenceRecord, SettingsChangedWhereTheRecordLies) {
  Bytes table = kTable;
  std::vector<LicenceRecordView> records;
  ForEachLicenceRecord(table, [&](const LicenceRecordView& v) {
    records.push_back(v);
    return true;
  });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(SetLicenceSettings(table, records[0], 0, 7, 5));
  EXPECT_TRUE(SetLicenceSettings(table, records[1], 1, 0xFFFFFFFF, 0x01020304));
  EXPECT_EQ(table, Hex(R"(00 00 00 00  02 00 00 00
                          00  06 00 "Office"  03 00 00 00  07 00 00 00  05 00 00 00  0D 00 00 00 "pc1;pc2;pc10;"
                          01  00 00           00 00 00 00  FF FF FF FF  04 03 02 01  00 00 00 00)"));
  // A record that does not lie within the bytes given changes nothing.
  Bytes shorter(table.begin(), table.begin() + kUnnamedAt + 10);
  const Bytes before = shorter;
  EXPECT_FALSE(SetLicenceSettings(shorter, records[1], 0, 1, 1));
  EXPECT_EQ(shorter, before);
}

// Hands the bytes over as a connection would, counting what it handed.
struct Arriving {
  ByteView bytes;
  std::size_t at = 0;
  bool operator()(void* to, std::size_t n) {
    if (n > bytes.size() - at) return false;
    std::memcpy(to, bytes.data() + at, n);
    at += n;
    return true;
  }
};

TEST(LicenceRecord, RecordsReadAsTheyArrive) {
  const ByteView records = ByteView(kTable).subspan(LICENCE_TABLE_HEAD_SIZE);
  Arriving arriving{records};
  ReadExactBytes read = std::ref(arriving);
  std::uint64_t admitted = 0;
  AdmitBytes admit = [&](std::uint64_t n) {
    admitted += n;
    return true;
  };
  for (const Expected& want : kRecords) {
    LicenceRecord r;
    ASSERT_TRUE(ReadLicenceRecord(read, admit, r));
    EXPECT_EQ((Expected{want.offset, r.alert_flag, r.swname, r.installed, r.licences, r.alert_limit, r.sysnames}),
              want);
  }
  EXPECT_EQ(arriving.at, records.size());
  EXPECT_EQ(admitted, records.size());
  // Cut anywhere, a record fails.
  for (std::size_t n = 0; n < kUnnamedAt - kOfficeAt; ++n) {
    Arriving cut{records.first(n)};
    LicenceRecord r;
    EXPECT_FALSE(ReadLicenceRecord(std::ref(cut), admit, r)) << "prefix " << n;
  }
}

TEST(LicenceRecord, ALengthRefusedIsNeitherReadNorKept) {
  // PC names announced at 4 GiB, and eight bytes sent.
  const Bytes lying = Hex(R"(01  02 00 "vi"  01 00 00 00  01 00 00 00  01 00 00 00  FF FF FF FF  "pc1;pc2;")");
  const std::uint64_t fixed = LICENCE_RECORD_MIN_SIZE + 2;
  for (const std::uint64_t allowed : {fixed, fixed + std::uint64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(allowed);
    Arriving arriving{lying};
    std::uint64_t left = allowed;
    AdmitBytes admit = [&](std::uint64_t n) {
      if (n > left) return false;
      left -= n;
      return true;
    };
    LicenceRecord r;
    EXPECT_FALSE(ReadLicenceRecord(std::ref(arriving), admit, r));
    EXPECT_EQ(r.swname, "vi");
    // Refused, nothing is kept for the names; admitted, no more than the
    // first piece of what is to come.
    EXPECT_EQ(arriving.at, fixed);
    if (allowed == fixed) EXPECT_TRUE(r.sysnames.empty());
    else EXPECT_LE(r.sysnames.size(), std::size_t{64} << 10);
  }
}

}  // namespace
}  // namespace ostrel
