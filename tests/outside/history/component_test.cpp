// The calendar-backed component on the fixture calendars: the three ways it
// fails (not created, negative count or status, thrown error) and what it
// delivers when it does not.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "outside/history/history.h"
#include "outside/history/records.h"
#include "outside/history/settings.h"

namespace fs = std::filesystem;
using ostrel::HistoryComponent;

namespace {

// The database and login that the fixture settings accept for record queries.
const std::string kDb = "fixture__", kUser = "reader", kPass = "readpass";
// The only condition shape accepted: date then month, single spaces, no leading zeros or signs
// (see the refused conditions below).
const std::string kToday = "((date = 14) and (month = 3))";

// The component finds its settings through OSTREL_HISTORY_CONF. SetUp points it at the fixture
// settings, and TearDown clears it and removes any temporary folder, so no test sees another's
// settings.
class HistoryComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { UseConf(std::string(OSTREL_TEST_DATA) + "/history.conf"); }
  void TearDown() override {
    unsetenv("OSTREL_HISTORY_CONF");
    if (!tmp_.empty()) fs::remove_all(tmp_);
  }
  // Overwrites any earlier value; it must be set before CreateHistoryComponent, as each test does.
  void UseConf(const std::string& path) { setenv("OSTREL_HISTORY_CONF", path.c_str(), 1); }

  // A component on this machine's port.
  std::unique_ptr<HistoryComponent> Connected(const std::string& host = "localhost", int port = 6900) {
    // Creation can fail and return null, so the server is set only on a real component.
    // localhost:6900 is the pair the tests expect to reach; another host or 6901 gives
    // kServerUnreachable.
    auto c = ostrel::CreateHistoryComponent();
    if (c) {
      c->ServerPort(port);
      c->ServerName(host);
    }
    return c;
  }

  // A settings file in a temporary folder naming one calendar file there.
  std::string TempConf(const std::string& calendar) {
    // The process id keeps concurrent test processes out of each other's folder. tmp_ is
    // remembered so TearDown removes it.
    tmp_ = fs::temp_directory_path() / ("history-test-" + std::to_string(getpid()));
    fs::create_directories(tmp_);
    std::ofstream(tmp_ + "/cal") << calendar;
    std::ofstream(tmp_ + "/history.conf") << "calendar_dir = .\ncatalog.database = c\n"
                                          << "database.fixture__.files = cal\n"
                                          << "database.fixture__.user = reader\n"
                                          << "database.fixture__.password = readpass\n";
    return tmp_ + "/history.conf";
  }

  std::string tmp_;
};

// Steps through the packed records one kHistoryRecordSize at a time, ignoring a trailing partial
// record. It fetches each record's texts by its id and keeps the first text, the body. EXPECT lets
// a failed fetch still add its empty body, so the final comparison shows where it went wrong.
std::vector<std::string> Bodies(HistoryComponent& c, const std::vector<std::uint8_t>& records) {
  std::vector<std::string> bodies;
  for (std::size_t at = 0; at + ostrel::kHistoryRecordSize <= records.size(); at += ostrel::kHistoryRecordSize) {
    std::string t1, t2, t3;
    auto id = ostrel::RecordId(ostrel::RecordView(records).subspan(at, ostrel::kHistoryRecordSize));
    EXPECT_EQ(c.GetRecordTexts(kDb, kUser, kPass, static_cast<std::int32_t>(id), t1, t2, t3),
              ostrel::kTextsDelivered);
    bodies.push_back(t1);
  }
  return bodies;
}

// An empty server name is allowed at creation. FindServers reports exactly one name, and that name
// must then work for a real call.
TEST_F(HistoryComponentTest, FindsThisMachineWhenTheDataIsReadable) {
  auto c = Connected("");
  ASSERT_TRUE(c);
  std::vector<std::string> names;
  ASSERT_EQ(c->FindServers(names), 1);
  ASSERT_EQ(names.size(), 1u);
  c->ServerName(names[0]);
  std::vector<std::uint8_t> entries;
  EXPECT_EQ(c->ListCatalog("fixcat", "cataloguer", "catpass", entries), 2);
}

// Names and the space-separated file list are text at fixed offsets in each fixed-size entry. Nine
// records are counted for the first database, seven from one file and two from the other.
TEST_F(HistoryComponentTest, TheCatalogueNamesEveryDatabaseWithItsRecordCount) {
  auto c = Connected();
  std::vector<std::uint8_t> entries;
  ASSERT_EQ(c->ListCatalog("fixcat", "cataloguer", "catpass", entries), 2);
  ASSERT_EQ(entries.size(), 2 * ostrel::kCatalogEntrySize);
  ostrel::RecordView first(entries.data(), ostrel::kCatalogEntrySize);
  ostrel::RecordView second(entries.data() + ostrel::kCatalogEntrySize, ostrel::kCatalogEntrySize);
  EXPECT_EQ(ostrel::RecordText(first, ostrel::kCatalogNameAt), "fixture__");
  EXPECT_EQ(first[4], 9);  // seven items in the first file, two in the second
  EXPECT_EQ(ostrel::RecordText(first, ostrel::kCatalogFilesAt), "calendar.fixture calendar.second");
  EXPECT_EQ(ostrel::RecordText(second, ostrel::kCatalogNameAt), "other__");
  EXPECT_EQ(second[0], 2);
}

// Five of the six items dated 14 March come from the first file and one from the second, in file
// order. Ids run from 1 across the whole database: the first file's seven items take 1 to 7, so id
// 4 is the café item and id 8 falls in the second file.
TEST_F(HistoryComponentTest, TodaysItemsComeFromEveryFileOfTheDatabaseInOrder) {
  auto c = Connected();
  std::vector<std::uint8_t> records;
  ASSERT_EQ(c->QueryRecords(kDb, kUser, kPass, kToday, static_cast<std::int32_t>(kToday.size()), records), 6);
  ASSERT_EQ(records.size(), 6 * ostrel::kHistoryRecordSize);
  EXPECT_EQ(Bodies(*c, records),
            (std::vector<std::string>{"Pi Day is first celebrated in San Francisco",
                                      "First US patent for a cotton gin granted to Eli Whitney",
                                      "skies over the plain", "The Caf\xE9 opens at today", "Short date form",
                                      "From the second file"}));
  ostrel::RecordView fourth = ostrel::RecordView(records).subspan(3 * ostrel::kHistoryRecordSize,
                                                              ostrel::kHistoryRecordSize);
  EXPECT_EQ(ostrel::RecordId(fourth), 4u);
  EXPECT_EQ(ostrel::RecordText(fourth, ostrel::kRecordLeadAt), "1921");
  std::string t1, link, source;
  ASSERT_EQ(c->GetRecordTexts(kDb, kUser, kPass, 4, t1, link, source), ostrel::kTextsDelivered);
  EXPECT_EQ(link, "https://example.org/cafe");
  EXPECT_EQ(source, "calendar.fixture");
  ASSERT_EQ(c->GetRecordTexts(kDb, kUser, kPass, 8, t1, link, source), ostrel::kTextsDelivered);
  EXPECT_EQ(source, "calendar.second");
}

TEST_F(HistoryComponentTest, ADayWithoutItemsGivesNoRecords) {
  auto c = Connected();
  // The five prefilled bytes show that a query with no matches empties the output rather than
  // appending to it.
  std::vector<std::uint8_t> records(5, 1);
  std::string cond = "((date = 15) and (month = 3))";
  EXPECT_EQ(c->QueryRecords(kDb, kUser, kPass, cond, static_cast<std::int32_t>(cond.size()), records), 0);
  EXPECT_TRUE(records.empty());
}

// Expected failures give negative codes, not exceptions. A wrong password, a user or catalogue the
// settings don't name gives kLoginRefused, and an unknown database gives kNoSuchDatabase. Ids 0,
// -1 and 10 lie outside 1 to 9.
TEST_F(HistoryComponentTest, WrongLoginsHostsAndRecordsGiveNegativeCounts) {
  auto c = Connected();
  std::vector<std::uint8_t> bytes;
  std::string t1, t2, t3;
  auto len = static_cast<std::int32_t>(kToday.size());
  EXPECT_EQ(c->ListCatalog("fixcat", "cataloguer", "wrong", bytes), ostrel::kLoginRefused);
  EXPECT_EQ(c->ListCatalog("other", "cataloguer", "catpass", bytes), ostrel::kLoginRefused);
  EXPECT_EQ(c->QueryRecords(kDb, kUser, "wrong", kToday, len, bytes), ostrel::kLoginRefused);
  EXPECT_EQ(c->QueryRecords(kDb, "other", "otherpass", kToday, len, bytes), ostrel::kLoginRefused);
  EXPECT_EQ(c->QueryRecords("none__", kUser, kPass, kToday, len, bytes), ostrel::kNoSuchDatabase);
  EXPECT_EQ(c->GetRecordTexts(kDb, kUser, "wrong", 1, t1, t2, t3), ostrel::kLoginRefused);
  for (int id : {0, -1, 10}) EXPECT_EQ(c->GetRecordTexts(kDb, kUser, kPass, id, t1, t2, t3), ostrel::kNoSuchRecord);
  EXPECT_TRUE(t1.empty());

  auto elsewhere = Connected("far.example.org");
  EXPECT_EQ(elsewhere->QueryRecords(kDb, kUser, kPass, kToday, len, bytes), ostrel::kServerUnreachable);
  auto otherPort = Connected("localhost", 6901);
  EXPECT_EQ(otherPort->ListCatalog("fixcat", "cataloguer", "catpass", bytes), ostrel::kServerUnreachable);
}

// Anything but the exact form throws: an extra clause, a missing bracket, empty text, a leading
// zero, day 0, month 13, a sign, a missing space or swapped clauses. The length must equal the
// text's size exactly: -1, 0 and one past all throw.
TEST_F(HistoryComponentTest, AnyOtherConditionIsRefusedWithAnError) {
  auto c = Connected();
  std::vector<std::uint8_t> records;
  for (const char* cond : {"((date = 14) and (month = 3)) or 1=1", "((date = 14) and (month = 3)", "",
                           "((date = 014) and (month = 3))", "((date = 0) and (month = 3))",
                           "((date = 14) and (month = 13))", "((date = +1) and (month = 3))",
                           "((date =14) and (month = 3))", "((month = 3) and (date = 14))"}) {
    std::string condition(cond);
    SCOPED_TRACE(condition);
    EXPECT_THROW(c->QueryRecords(kDb, kUser, kPass, condition, static_cast<std::int32_t>(condition.size()), records),
                 ostrel::HistoryError);
  }
  for (std::int32_t len : {-1, 0, static_cast<std::int32_t>(kToday.size()) + 1})
    EXPECT_THROW(c->QueryRecords(kDb, kUser, kPass, kToday, len, records), ostrel::HistoryError);
}

// The calendar is read at each query, not at creation, so deleting it makes the next query throw.
// FindServers then reports no server and clears the stale name it was given.
TEST_F(HistoryComponentTest, CalendarDataThatDisappearsIsAnErrorAndNoServerIsFound) {
  UseConf(TempConf("03/14\tOne, 1900\n"));
  auto c = Connected();
  ASSERT_TRUE(c);
  std::vector<std::uint8_t> records;
  auto len = static_cast<std::int32_t>(kToday.size());
  ASSERT_EQ(c->QueryRecords(kDb, kUser, kPass, kToday, len, records), 1);
  fs::remove(tmp_ + "/cal");
  EXPECT_THROW(c->QueryRecords(kDb, kUser, kPass, kToday, len, records), ostrel::HistoryError);
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(c->FindServers(names), 0);
  EXPECT_TRUE(names.empty());
}

// Creation needs readable settings and an existing calendar folder. The valid temporary settings
// are renamed aside while history.conf is rewritten with a missing folder, then used again to show
// creation succeeds.
TEST_F(HistoryComponentTest, CannotBeCreatedWithoutItsSettingsOrCalendarFolder) {
  UseConf("/nonexistent/history.conf");
  EXPECT_FALSE(ostrel::CreateHistoryComponent());
  UseConf(TempConf(""));
  fs::rename(tmp_ + "/history.conf", tmp_ + "/h.conf");
  std::ofstream(tmp_ + "/history.conf") << "calendar_dir = /nonexistent\ncatalog.database = c\n";
  EXPECT_FALSE(ostrel::CreateHistoryComponent());
  UseConf(tmp_ + "/h.conf");
  EXPECT_TRUE(ostrel::CreateHistoryComponent());
}

// A pipe in place of a calendar or of the settings has no writer: reading it
// would wait for ever (in a fetch the console joins at exit). It is refused
// at once, as a file that cannot be read.
TEST_F(HistoryComponentTest, APipeInPlaceOfAFileIsRefusedWithoutWaiting) {
  UseConf(TempConf("03/14\tOne, 1900\n"));
  auto c = Connected();
  ASSERT_TRUE(c);
  fs::remove(tmp_ + "/cal");
  // The FIFO replaces the calendar after creation, so only the query meets it. The same is then
  // done to the settings file.
  ASSERT_EQ(::mkfifo((tmp_ + "/cal").c_str(), 0600), 0);
  std::vector<std::uint8_t> records;
  EXPECT_THROW(c->QueryRecords(kDb, kUser, kPass, kToday, static_cast<std::int32_t>(kToday.size()), records),
               ostrel::HistoryError);
  fs::rename(tmp_ + "/history.conf", tmp_ + "/h.conf");
  ASSERT_EQ(::mkfifo((tmp_ + "/history.conf").c_str(), 0600), 0);
  EXPECT_FALSE(ostrel::ReadHistorySettings(tmp_ + "/history.conf"));
  EXPECT_FALSE(ostrel::CreateHistoryComponent());
}

// A record is 308 bytes. The id is little-endian in bytes 0 to 3 (0x01020304 gives 04 03 02 01),
// then day and month as two-byte values. Source text starts at 8 and lead at 200. The title field
// runs from 110 to 199, so 200 characters are cut to 89 and byte 199 stays null.
TEST(HistoryRecord, FieldsStandAtTheirOffsetsAndLongTextsKeepTheirNull) {
  ostrel::HistoryItem item;
  item.day = 14;
  item.month = 3;
  item.source = "cal";
  item.title = std::string(200, 'T');
  item.lead = "1988";
  ostrel::RecordBytes r = ostrel::EncodeHistoryRecord(0x01020304, item);
  ASSERT_EQ(r.size(), 308u);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
            (std::vector<int>{0x04, 0x03, 0x02, 0x01, 14, 0, 3, 0}));
  EXPECT_EQ(std::string(r.begin() + 8, r.begin() + 12), std::string("cal\0", 4));
  EXPECT_EQ(std::string(r.begin() + 110, r.begin() + 199), std::string(89, 'T'));
  EXPECT_EQ(r[199], 0);
  EXPECT_EQ(std::string(r.begin() + 200, r.begin() + 205), std::string("1988\0", 5));
}

TEST(HistoryRecord, ATextWithoutItsNullEndsWithTheRecord) {
  ostrel::RecordBytes r(308, 'x');
  // With no null, a text runs to the record's end: from 200 that is 108 bytes. An offset equal to
  // the size gives an empty string, and a view too short for an id gives 0.
  EXPECT_EQ(ostrel::RecordText(r, 200), std::string(108, 'x'));
  EXPECT_EQ(ostrel::RecordText(r, 308), "");
  EXPECT_EQ(ostrel::RecordId(ostrel::RecordView(r).first(3)), 0u);
}

}  // namespace
