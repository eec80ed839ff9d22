// The query sheet's pages as data: defaults, the two checks and the order a
// page checks its fields in, the criteria text, and saving a query.
#include "console/inventory/querypages.h"

#include <gtest/gtest.h>

#include "console/core/recordfile.h"
#include "console/inventory/querymanager.h"
#include "golden.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

// Every criterion from 1 to 42 except 38 and 39 belongs to exactly one page field. That is why the
// reset below leaves 38 and 39 at "x", while it sets 19 and 20 to "0" and every other criterion to
// "*".
TEST(QueryPages, SevenPagesOneFieldPerCriterionAndTheirDefaults) {
  std::vector<int> seen;
  for (const QueryPage& page : QueryPages())
    for (const QueryField& f : page.fields) seen.push_back(f.criterion);
  std::sort(seen.begin(), seen.end());
  std::vector<int> expected;
  for (int n = 1; n <= 42; ++n)
    if (n != 38 && n != 39) expected.push_back(n);
  EXPECT_EQ(seen, expected);

  QueryCriteria q;
  for (std::string& v : q.values) v = std::string("x");
  ResetQueryPages(q);
  for (int n = 1; n <= 42; ++n) EXPECT_EQ(q.c(n), (n == 19 || n == 20) ? "0" : (n == 38 || n == 39) ? "x" : "*") << n;
}

// A count is "*" or digits only. A decimal also allows one point, but only with digits after it:
// ".5" passes, while "1." and "." do not. Empty text and signs fail both checks.
TEST(QueryPages, CountAndDecimalChecks) {
  const struct {
    const char* text;
    bool count;
    bool decimal;
  } cases[] = {
      {"*", true, true},   {"**", false, false}, {"", false, false}, {"7", true, true},   {"128", true, true},
      {"1.5", false, true}, {".5", false, true},  {"1.", false, false}, {"1.2.3", false, false}, {"12a", false, false},
      {".", false, false}, {"-1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCountOrAny(c.text), c.count) << c.text;
    EXPECT_EQ(IsDecimalOrAny(c.text), c.decimal) << c.text;
  }
}

// The first failing field decides the message and criterion. Fields are stripped in place as they
// are checked, so c(2) is already "800" even though the check stopped at criterion 4.
TEST(QueryPages, APageChecksInOrderAndKeepsTheStrippedValues) {
  const QueryPage& processor = QueryPages()[0];
  QueryCriteria q;
  q.c(2) = " 800 ";
  q.c(4) = "2x";
  q.c(5) = "1.2.3";
  auto failure = CheckQueryPage(processor, q);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->criterion, 4);
  EXPECT_STREQ(failure->message, "Number of processors is wrong.");
  EXPECT_EQ(q.c(2), "800");
  q.c(4) = "2";
  EXPECT_STREQ(CheckQueryPage(processor, q)->message, "Memory size is wrong.");
  q.c(5) = "  256 ";
  EXPECT_FALSE(CheckQueryPage(processor, q));
  EXPECT_EQ(q.c(5), "256");

  // On the drives page total memory (25) is checked before free memory (24), so its message comes
  // first even though 24 is also wrong.
  const QueryPage& drives = QueryPages()[3];
  q.c(24) = "x";
  q.c(25) = "y";
  EXPECT_STREQ(CheckQueryPage(drives, q)->message, "Drive total memory is wrong.");
}

// Default criteria give empty text. Each asked field appears under its page's heading as a
// tab-indented "label : value", with CRLF separators. Criterion 41 is labelled "Software 2".
TEST(QueryPages, CriteriaTextShowsOnlyWhatWasAsked) {
  QueryCriteria q;
  EXPECT_EQ(QueryCriteriaText(q), "");
  q.c(2) = "800";
  q.c(18) = " 2";
  q.c(19) = " 3";
  q.c(20) = "45";
  q.c(41) = "gimp";
  EXPECT_EQ(QueryCriteriaText(q),
            "Processor\r\n \tSpeed : 800"
            "\r\nComputer\r\n \tUp Time :  2 Days,  3 Hours, 45 Minutes"
            "\r\nSoftware\r\n \tSoftware 2 : gimp");
}

using SavedQueryTest = testing::StartDirTest;

// Discards everything, since saving a query neither connects nor reports anything here.
struct NoReporter : QueryReporter {
  void ShowRefusal(const std::string&) override {}
  void WriteErrorLog(const std::string&, int) override {}
};

// A saved query is name, query bytes and result, each a u16 little-endian length followed by its
// bytes. An empty name and a name of 0xFFFF bytes are refused.
TEST_F(SavedQueryTest, ARecordOfNameQueryAndTerminatedResult) {
  EXPECT_EQ(BuildSavedQuery("q", Hex("aa bb"), "pc1;"), Hex("01 00 71  02 00 aa bb  04 00 70 63 31 3b"));
  EXPECT_FALSE(BuildSavedQuery("", Hex("aa"), ""));
  EXPECT_FALSE(BuildSavedQuery(std::string(0xFFFF, 'n'), {}, ""));

  NoReporter reporter;
  // Address 0 is enough here: saving writes only to kQueryDataFile, and m_onSaved fires once per
  // save.
  CQueryManager manager([] { return 0u; }, reporter);
  int saved = 0;
  manager.m_onSaved = [&] { ++saved; };
  ASSERT_TRUE(manager.SaveQuery("Office PCs"));
  ASSERT_TRUE(manager.SaveQuery("Office PCs"));  // the same name twice: two records
  EXPECT_EQ(saved, 2);
  auto records = KeyedRecordFile(kQueryDataFile).ReadKeyedRecords();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  // Saving a name again appends a new record instead of replacing the first; this second one has
  // key 1. Its data is the 10-byte name, the default query with its length, and an empty result,
  // 00 00.
  const KeyedRecord* second = &(*records)[1];
  EXPECT_EQ(second->key, 1);
  Bytes query = *EncodeQuery(manager.GetCriteria());
  Bytes expected = Cat({Hex("0a 00 4f 66 66 69 63 65 20 50 43 73"), {static_cast<std::uint8_t>(query.size()),
                        static_cast<std::uint8_t>(query.size() >> 8)}, query, Hex("00 00")});
  EXPECT_EQ(second->data, expected);
}

}  // namespace
}  // namespace ostrel
