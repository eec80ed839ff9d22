// The history fetch against a scripted component: which servers are asked,
// which host is queried, which record's texts come back, and what is stored
// through the caller's pointers in every outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "ywire/yorewire.h"

namespace {

using ostrel::HistoryComponent;
using Bytes = std::vector<std::uint8_t>;

// Copies the text's bytes without a terminator, so the text ends at the next zero byte already in
// the buffer; at plus the text's size must stay within b.
void PutText(Bytes& b, std::size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// A 446-byte zeroed entry with the name at offset 50, so the name ends at the first zero byte
// after it.
Bytes CatalogEntry(const std::string& name) {
  Bytes e(446, 0);
  PutText(e, 50, name);
  return e;
}

// A record written field by field: id at 0, title at 110, lead at 200.
Bytes Record(std::uint32_t id, const std::string& title, const std::string& lead) {
  // A 308-byte zeroed record; the id goes in its first two bytes, low byte first, and the bytes
  // after it stay zero, so id 11 is stored as 11, 0, 0, 0.
  Bytes r(308, 0);
  r[0] = static_cast<std::uint8_t>(id);
  r[1] = static_cast<std::uint8_t>(id >> 8);
  PutText(r, 110, title);
  PutText(r, 200, lead);
  return r;
}

// Concatenates the parts in order, so a count and the bytes delivered can be made to disagree.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The count ListCatalog returns and the bytes it delivers; the two are set independently, so a
// count can claim more entries than the bytes hold, or be negative.
struct Catalog {
  std::int32_t count;
  Bytes entries;
};

// What the scripted component answers, and what it was asked.
struct Script {
  std::set<int> failedCreations;  // creation numbers (from 1) that give no instance
  // Raised by every factory call, failed ones included; the fetch's first creation is its
  // registration probe, so with no servers the search is 2, the query 3 and the texts 4.
  int creations = 0;
  // Returned by FindServers on its own, whatever the size of servers.
  std::int32_t serverCount = 0;
  std::vector<std::string> servers;
  std::map<std::string, Catalog> catalogs;
  std::int32_t recordCount = 0;
  Bytes records;
  std::int32_t textsStatus = ostrel::kTextsDelivered;
  // The name of the call that throws HistoryError, after it has been logged.
  std::string throwIn;
  std::vector<std::string> calls;  // "Call host:port"
  std::string condition;
  std::int32_t conditionLength = 0;
  // "db/user/pw" of every login in call order, so a test can tell the catalogue login from the
  // query login.
  std::vector<std::string> logins;
};

// Each fetch step makes a new instance, so all instances share one Script by reference: they log
// every call with the host and port set on them and answer from the script.
class ScriptedHistory : public HistoryComponent {
 public:
  explicit ScriptedHistory(Script& s) : s_(s) {}
  void ServerName(const std::string& host) override { host_ = host; }
  void ServerPort(std::int32_t port) override { port_ = port; }

  std::int32_t FindServers(std::vector<std::string>& names) override {
    Called("FindServers");
    names = s_.servers;
    return s_.serverCount;
  }
  std::int32_t ListCatalog(const std::string& db, const std::string& user, const std::string& pw,
                           std::vector<std::uint8_t>& entries) override {
    Called("ListCatalog");
    s_.logins.push_back(db + "/" + user + "/" + pw);
    // The catalogue is chosen by the host set before the call; a host without an entry gives count
    // 0 and no bytes.
    auto it = s_.catalogs.find(host_);
    if (it == s_.catalogs.end()) return 0;
    entries = it->second.entries;
    return it->second.count;
  }
  std::int32_t QueryRecords(const std::string& db, const std::string& user, const std::string& pw,
                            const std::string& condition, std::int32_t length,
                            std::vector<std::uint8_t>& records) override {
    Called("QueryRecords");
    s_.logins.push_back(db + "/" + user + "/" + pw);
    s_.condition = condition;
    s_.conditionLength = length;
    records = s_.records;
    return s_.recordCount;
  }
  std::int32_t GetRecordTexts(const std::string& db, const std::string& user, const std::string& pw,
                              std::int32_t id, std::string& t1, std::string& t2, std::string& t3) override {
    Called("GetRecordTexts");
    s_.logins.push_back(db + "/" + user + "/" + pw);
    // The texts carry the asked id, so id 11 gives "body11" and "link11" and a test can tell which
    // record was fetched.
    t1 = "body" + std::to_string(id);
    t2 = "link" + std::to_string(id);
    t3 = "unused";
    return s_.textsStatus;
  }

 private:
  // Logs before throwing, so calls.back() names the call that failed; the server search shows as "
  // :6900" because it sets an empty host and port 6900.
  void Called(const std::string& call) {
    s_.calls.push_back(call + " " + host_ + ":" + std::to_string(port_));
    if (call == s_.throwIn) throw ostrel::HistoryError("scripted failure");
  }
  Script& s_;
  std::string host_;
  std::int32_t port_ = 0;
};

class FetchTest : public ::testing::Test {
 protected:
  // The factory raises creations before checking failedCreations, so creation numbers count every
  // attempt.
  ostrel::YorewireSetup Setup(std::uint32_t seed = 7) {
    ostrel::YorewireSetup setup;
    setup.create = [this]() -> std::unique_ptr<HistoryComponent> {
      if (script.failedCreations.count(++script.creations)) return nullptr;
      return std::make_unique<ScriptedHistory>(script);
    };
    setup.defaultHost = "fallback";
    setup.catalog = {"cat", "catuser", "catpass"};
    setup.today = {14, 3};
    setup.seed = seed;
    return setup;
  }

  // Runs the fetch and the store, with the caller's pointers set to sentinels.
  int Run(std::uint32_t seed = 7) {
    // Sentinels let Untouched tell whether the store wrote anything.
    for (char*& t : texts) t = sentinel;
    fetch = ostrel::FetchTodayYorewire(Setup(seed), login);
    return ostrel::StoreTodayYorewire(fetch, &texts[0], &texts[1], &texts[2], &texts[3]);
  }

  bool Untouched() const {
    for (char* t : texts)
      if (t != sentinel) return false;
    return true;
  }
  std::string Text(int i) const { return texts[static_cast<std::size_t>(i)]; }

  // StoreTodayYorewire writes all four pointers or none, so any pointer that moved means all four
  // were malloc'd; the sentinel is never freed.
  void TearDown() override {
    if (!Untouched()) {
      for (char* t : texts) std::free(t);
    }
  }

  // The script has no servers by default, so these records are queried on "fallback"; the third
  // record has an empty title.
  void ThreeRecordsOnTheFallback() {
    script.records = Join({Record(11, "Title A", "1901"), Record(22, "Title B", "1902"), Record(33, "", "1903")});
    script.recordCount = 3;
  }

  Script script;
  // Query port 7000, unlike the search port 6900, so the log shows which step used which port.
  ostrel::YorewireLogin login{7000, "history__", "yorewire", "wexlot"};
  ostrel::YorewireFetch fetch;
  char sentinelByte = 0;
  // Points at a member byte, never at heap memory, so it must not be passed to free.
  char* sentinel = &sentinelByte;
  std::array<char*, 4> texts{};
};

// Creation 1 is the registration probe; when it fails the fetch stops before any call, with result
// 0 and no failure noted.
TEST_F(FetchTest, AComponentThatCannotBeCreatedGivesZeroAtOnce) {
  script.failedCreations = {1};
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(script.creations, 1);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(fetch.failure, "");
}

// Only s1 to s5 are kept. The empty third name is skipped without a listing, and s2's names differ
// from "history__" by suffix, case or length, so it does not match. s6 does match but is never
// listed, so the query falls back; the condition is 29 characters long.
TEST_F(FetchTest, OnlyTheFirstFiveServersAreLookedAtAndTheDefaultHostFollows) {
  script.serverCount = 7;
  script.servers = {"s1", "s2", "", "s4", "s5", "s6", "s7"};
  script.catalogs["s6"] = {1, CatalogEntry("history__")};
  script.catalogs["s2"] = {3, Join({CatalogEntry("history__x"), CatalogEntry("HISTORY__"), CatalogEntry("history")})};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"FindServers :6900", "ListCatalog s1:7000", "ListCatalog s2:7000",
                                                    "ListCatalog s4:7000", "ListCatalog s5:7000",
                                                    "QueryRecords fallback:7000"}));
  EXPECT_EQ(script.logins.front(), "cat/catuser/catpass");
  EXPECT_EQ(script.logins.back(), "history__/yorewire/wexlot");
  EXPECT_EQ(script.condition, "((date = 14) and (month = 3))");
  EXPECT_EQ(script.conditionLength, 29);
}

// s1's negative count is noted and the search goes on; s2 matches on its second entry, so s3 is
// never listed: search, two listings, query.
TEST_F(FetchTest, TheFirstServerWhoseCatalogueHoldsTheDatabaseIsQueried) {
  script.serverCount = 3;
  script.servers = {"s1", "s2", "s3"};
  script.catalogs["s1"] = {-5, CatalogEntry("history__")};  // a failed listing does not count
  script.catalogs["s2"] = {2, Join({CatalogEntry("other"), CatalogEntry("history__")})};
  script.catalogs["s3"] = {1, CatalogEntry("history__")};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(script.calls.back(), "QueryRecords s2:7000");
  EXPECT_EQ(script.calls.size(), 4u);
}

// Only one name and one whole 446-byte entry are read, which does not match; with 308 plus 300
// bytes, only record 11 is whole, so every seed picks it.
TEST_F(FetchTest, CountsBeyondTheDeliveredBytesAreNotRead) {
  script.serverCount = 9;            // more names than delivered
  script.servers = {"s1"};
  script.catalogs["s1"] = {4, Join({CatalogEntry("other"), Bytes(445, 'x')})};  // count says four, one whole entry
  script.recordCount = 5;
  script.records = Join({Record(11, "Only", "1901"), Bytes(300, 'y')});
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(Run(seed), 1);
    EXPECT_EQ(Text(2), "Only");
    EXPECT_EQ(Text(0), "body11");
    for (char*& t : texts) std::free(t), t = sentinel;
  }
}

// A negative search count skips all listings and keeps -3 as the failure code, and the query still
// runs on the default host.
TEST_F(FetchTest, NoCatalogueOrAFailedSearchFallsBackToTheDefaultHost) {
  script.serverCount = -3;
  script.servers = {"s1"};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"FindServers :6900", "QueryRecords fallback:7000"}));
  EXPECT_EQ(fetch.failureCode, -3);
}

// An empty query still reached the server, so the result is 1, but nothing is delivered or stored.
TEST_F(FetchTest, ZeroRecordsGiveOneWithThePointersUntouched) {
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(script.calls.back(), "QueryRecords fallback:7000");
}

// A negative count stops the fetch even though record bytes were delivered, and the failure names
// the query step.
TEST_F(FetchTest, AFailedQueryGivesOneWithThePointersUntouched) {
  script.recordCount = -401;
  script.records = Record(11, "Title", "1901");
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(fetch.failureCode, -401);
  EXPECT_NE(fetch.failure.find("QueryTodayRecords"), std::string::npos);
}

// Text 0 is the body, text 1 the lead, text 2 the title and text 3 the link; these 30 seeds reach
// all three records, and each seed picks the same record again.
TEST_F(FetchTest, ThreeRecordsGiveTheTextsOfThePickedOne) {
  ThreeRecordsOnTheFallback();
  const std::map<std::string, std::pair<std::string, std::string>> byBody = {
      {"body11", {"1901", "Title A"}}, {"body22", {"1902", "Title B"}}, {"body33", {"1903", ""}}};
  std::set<std::string> picked;
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(Run(seed), 1);
    auto it = byBody.find(Text(0));
    ASSERT_NE(it, byBody.end());
    EXPECT_EQ(Text(1), it->second.first);
    EXPECT_EQ(Text(2), it->second.second);
    // Drops the "body" prefix, leaving the id, so the link must belong to the same record.
    EXPECT_EQ(Text(3), "link" + Text(0).substr(4));
    picked.insert(Text(0));
    std::string first = Text(0);
    for (char*& t : texts) std::free(t), t = sentinel;
    ASSERT_EQ(Run(seed), 1);  // the same seed picks the same record
    EXPECT_EQ(Text(0), first);
    for (char*& t : texts) std::free(t), t = sentinel;
  }
  EXPECT_EQ(picked.size(), 3u);
}

// The lead and title come from the record itself, so they are still stored; only the component's
// texts are emptied.
TEST_F(FetchTest, AStatusOtherThanDeliveredEmptiesTheFirstAndFourthTexts) {
  ThreeRecordsOnTheFallback();
  script.textsStatus = -405;
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Text(0), "");
  EXPECT_EQ(Text(3), "");
  EXPECT_FALSE(Text(1).empty());
  EXPECT_EQ(fetch.failureCode, -405);
}

// Without servers, creation 2 is the search, 3 the query and 4 the texts; a failed search still
// uses the fallback, and failed texts leave the body empty.
TEST_F(FetchTest, AnInstanceMissingInAStepFailsOnlyThatStep) {
  ThreeRecordsOnTheFallback();
  script.failedCreations = {2};  // the server search
  ASSERT_EQ(Run(), 1);
  EXPECT_FALSE(Text(0).empty());
  EXPECT_NE(fetch.failure.find("FindHistoryServers"), std::string::npos);
  for (char*& t : texts) std::free(t), t = sentinel;

  // Resetting also sets creations back to zero, so the next numbers start again from the probe.
  script = Script{};
  ThreeRecordsOnTheFallback();
  script.failedCreations = {4};  // the record texts
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Text(0), "");
  EXPECT_FALSE(Text(1).empty());
  for (char*& t : texts) std::free(t), t = sentinel;

  script = Script{};
  ThreeRecordsOnTheFallback();
  script.failedCreations = {3};  // the query
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Untouched());
}

// One server whose missing catalogue gives count 0, so every one of the four calls is reached
// before the fallback query; a throw in any of them wipes the fetch.
TEST_F(FetchTest, AnErrorInAnyCallGivesZeroAndStoresNothing) {
  for (const char* call : {"FindServers", "ListCatalog", "QueryRecords", "GetRecordTexts"}) {
    SCOPED_TRACE(call);
    script = Script{};
    script.serverCount = 1;
    script.servers = {"s1"};
    ThreeRecordsOnTheFallback();
    script.throwIn = call;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(script.calls.back().substr(0, std::strlen(call)), call);
    EXPECT_NE(fetch.failure.find("scripted failure"), std::string::npos);
  }
}

TEST_F(FetchTest, HostNamesOfThreeHundredBytesOrNoneAreRefused) {
  ThreeRecordsOnTheFallback();
  auto setup = Setup();
  // The length is checked only after the search chose nothing, so the default host is the one
  // tested: 299 is accepted, 300 refused.
  setup.defaultHost = std::string(299, 'h');
  EXPECT_EQ(ostrel::FetchTodayYorewire(setup, login).result, 1);
  setup.defaultHost = std::string(300, 'h');
  EXPECT_EQ(ostrel::FetchTodayYorewire(setup, login).result, 0);
  setup.defaultHost = "";
  EXPECT_EQ(ostrel::FetchTodayYorewire(setup, login).result, 0);
  // search, query and texts for the first; only the search for the others
  EXPECT_EQ(script.calls.size(), 5u);
}

// A record without zeros after its id bytes: the title runs from 110 up to the zero at 199, which
// is 89 bytes, and the lead runs from 200 to the record's end at 308, which is 108 bytes.
TEST_F(FetchTest, TextsEndAtTheirRecordAndAtTheirFirstNull) {
  Bytes r(308, 'z');
  r[0] = 5, r[1] = r[2] = r[3] = 0;
  r[199] = 0;  // title ends before the lead; the lead runs to the end of the record
  script.records = r;
  script.recordCount = 1;
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Text(1), std::string(108, 'z'));
  EXPECT_EQ(Text(2), std::string(89, 'z'));
  EXPECT_EQ(Text(0), "body5");
}

}  // namespace
