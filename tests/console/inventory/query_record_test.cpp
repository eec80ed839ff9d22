// The query record: golden encodings written by hand from the record's
// layout, a reference reader that tells every field apart, and the limits.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/inventory/querycriteria.h"
#include "golden.h"

namespace ostrel {
namespace {

// Each repetition ends with a space so that the pieces join into one spaced hex string for Hex.
std::string Repeat(const std::string& hex, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += hex + " ";
  return out;
}

// Normalises first, as running a query does; a refused encoding fails the test and yields empty
// bytes.
Bytes Encode(QueryCriteria q) {
  NormaliseCriteria(q);
  auto record = EncodeQuery(q);
  EXPECT_TRUE(record);
  return record.value_or(Bytes{});
}

// Each default criterion is the counted string 01 00 2A. There are 25 of them before the flag byte
// FF and 11 after, then a software count of 00 00: 75 + 1 + 33 + 2 = 111 bytes.
TEST(QueryRecord, AllDefaultsAre111Bytes) {
  const std::string star = "01 00 2A";
  Bytes expected = Hex(Repeat(star, 25) + "FF " + Repeat(star, 11) + "00 00");
  ASSERT_EQ(expected.size(), 111u);
  QueryCriteria q;
  EXPECT_EQ(GetQueryRecordSize(q), 111u);
  EXPECT_EQ(Encode(q), expected);
  // The sheet's own defaults hold "0" hours and minutes; with "*" days they never travel.
  q.c(19) = "0";
  q.c(20) = "0";
  EXPECT_EQ(Encode(q), expected);
}

// The speed gets " MHz" appended: "300" becomes 07 00 "300 MHz". Days, hours and minutes are
// padded to two characters and joined into a single 0x1D = 29-byte string. The software list
// counts only the two non-"*" entries, and " Web " is sent trimmed.
TEST(QueryRecord, SpeedUpTimeAndSoftwareByHand) {
  QueryCriteria q;
  q.c(2) = "300";
  q.c(18) = "5";
  q.c(19) = "3";
  q.c(20) = "10";
  q.c(41) = "Zip";
  q.c(42) = " Web ";
  const std::string star = "01 00 2A";
  Bytes expected = Hex(star + " 07 00 33 30 30 20 4D 48 7A " + Repeat(star, 23) + "FF " + Repeat(star, 2) +
                       // " 5 Days,  3 Hours, 10 Minutes"
                       "1D 00 20 35 20 44 61 79 73 2C 20 20 33 20 48 6F 75 72 73 2C 20 "
                       "31 30 20 4D 69 6E 75 74 65 73 " +
                       Repeat(star, 8) + "02 00 03 00 5A 69 70 03 00 57 65 62");
  EXPECT_EQ(Encode(q), expected);
}

// With days at "*" the whole up time is sent as "*", whatever hours and minutes hold.
TEST(QueryRecord, DaysAnySendsAnyWhateverHoursHold) {
  QueryCriteria q;
  q.c(19) = std::string("7");
  q.c(20) = std::string("45");
  Bytes record = Encode(q);
  // The up time is the 28th string: after 25 strings, the flag byte and two strings.
  EXPECT_EQ(Bytes(record.begin() + 25 * 3 + 1 + 2 * 3, record.begin() + 25 * 3 + 1 + 3 * 3), Hex("01 00 2A"));
}

// Spaces and tabs are trimmed at both ends only; inner runs are kept. Once days are given, hours
// and minutes are right-aligned to two characters, so even "*" becomes " *". Days left at "*" stay
// "*".
TEST(QueryRecord, NormaliseTrimsAndPads) {
  QueryCriteria q;
  q.c(1) = "  Pentium  Pro \t";
  q.c(18) = " 5 ";
  q.c(19) = "12";
  q.c(20) = "*";
  q.c(40) = "\tOffice ";
  NormaliseCriteria(q);
  EXPECT_EQ(q.c(1), "Pentium  Pro");
  EXPECT_EQ(q.c(18), " 5");
  EXPECT_EQ(q.c(19), "12");
  EXPECT_EQ(q.c(20), " *");
  EXPECT_EQ(q.c(40), "Office");
  QueryCriteria anyDays;
  NormaliseCriteria(anyDays);
  EXPECT_EQ(anyDays.c(18), "*");
}

// A reader written from the record's table, independent of the encoder.
std::map<std::string, std::string> ReadRecord(const Bytes& r) {
  std::map<std::string, std::string> fields;
  std::size_t pos = 0;
  auto str = [&] {
    std::size_t n = r.at(pos) | (r.at(pos + 1) << 8);
    std::string s(r.begin() + pos + 2, r.begin() + pos + 2 + n);
    pos += 2 + n;
    return s;
  };
  const char* before[] = {"type", "speed", "vendor", "count", "memory", "os", "major", "minor", "build",
                          "additional", "productId", "productKey", "org", "owner", "ip", "system", "user",
                          "drives", "letter", "total", "free", "driveType", "printers", "printerName",
                          "printerPath"};
  for (const char* f : before) fields[f] = str();
  fields["flag"] = std::to_string(r.at(pos++));
  const char* after[] = {"printerType", "printerStatus", "upTime", "classes", "class", "devices",
                         "description", "friendly", "maker", "hidden", "second"};
  for (const char* f : after) fields[f] = str();
  std::size_t n = r.at(pos) | (r.at(pos + 1) << 8);
  pos += 2;
  for (std::size_t i = 0; i < n; ++i) fields["sw" + std::to_string(i + 1)] = str();
  EXPECT_EQ(pos, r.size());
  return fields;
}

// Each criterion holds "v" plus its number, so a field sent in the wrong slot shows up by number.
// The wire order is not numeric: ip (17) comes before system (15), and the drive and printer
// fields are reordered. Criterion 26 has no string of its own, and the flag still reads 255.
TEST(QueryRecord, EveryCriterionLandsInItsPlace) {
  QueryCriteria q;
  for (int n = 1; n <= kCriteriaCount; ++n) {
    q.c(n) = std::string("v");
    q.c(n) += std::to_string(n);
  }
  auto f = ReadRecord(Encode(q));
  const std::map<std::string, std::string> expected = {
      {"type", "v1"}, {"speed", "v2 MHz"}, {"vendor", "v3"}, {"count", "v4"}, {"memory", "v5"}, {"os", "v6"},
      {"major", "v7"}, {"minor", "v8"}, {"build", "v9"}, {"additional", "v10"}, {"productId", "v11"},
      {"productKey", "v12"}, {"org", "v13"}, {"owner", "v14"}, {"ip", "v17"}, {"system", "v15"},
      {"user", "v16"}, {"drives", "v21"}, {"letter", "v23"}, {"total", "v25"}, {"free", "v24"},
      {"driveType", "v22"}, {"printers", "v27"}, {"printerName", "v29"}, {"printerPath", "v30"},
      {"flag", "255"}, {"printerType", "v28"}, {"printerStatus", "v31"},
      {"upTime", "v18 Days, v19 Hours, v20 Minutes"}, {"classes", "v32"}, {"class", "v33"},
      {"devices", "v34"}, {"description", "v35"}, {"friendly", "v36"}, {"maker", "v37"}, {"hidden", "v38"},
      {"second", "v39"}, {"sw1", "v40"}, {"sw2", "v41"}, {"sw3", "v42"}};
  EXPECT_EQ(f, expected);
}

// 65535 − 110 fills the record exactly, as in the exchange test; one more byte makes 65536 and is
// refused.
TEST(QueryRecord, LargestRecordIs65535Bytes) {
  QueryCriteria q;
  q.c(1) = std::string(65535 - 110, 'x');
  ASSERT_EQ(GetQueryRecordSize(q), 65535u);
  auto record = EncodeQuery(q);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size(), 65535u);
  q.c(1) += 'x';
  EXPECT_EQ(GetQueryRecordSize(q), 65536u);
  EXPECT_FALSE(EncodeQuery(q));
  // A single text longer than a counted string can hold is refused, not cut.
  q.c(40) = std::string(70000, 'y');
  EXPECT_FALSE(EncodeQuery(q));
}

}  // namespace
}  // namespace ostrel
