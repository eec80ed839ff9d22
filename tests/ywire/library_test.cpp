// libywire.so through its C header: the exported functions, and the fetch
// against the calendar-backed component on the fixture calendars and on this
// machine's own calendar data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ywire.h"
#include "ywire/yorewire.h"

namespace {

// The component's own fixture calendars, in the tests folder beside this one.
const std::string kFixtureConf =
    (std::filesystem::path(OSTREL_TEST_DATA).parent_path().parent_path() / "outside/history/data/history.conf").string();

struct Texts {
  char* t[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Texts() { FreeTodayYorewire(&t[0], &t[1], &t[2], &t[3]); }
  std::string operator[](int i) const { return t[i] ? t[i] : "(null)"; }
};

TEST(YwireLibrary, FreeTodayYorewireTakesNullPointersAndNullTexts) {
  EXPECT_EQ(FreeTodayYorewire(nullptr, nullptr, nullptr, nullptr), 1);
  char* none = nullptr;
  char* one = static_cast<char*>(std::malloc(4));
  EXPECT_EQ(FreeTodayYorewire(&none, &one, nullptr, &none), 1);
}

TEST(YwireLibrary, NullArgumentsAreRefused) {
  Texts x;
  EXPECT_EQ(GetTodayYorewire(&x.t[0], nullptr, &x.t[2], &x.t[3], 6900, "history__", "u", "p"), 0);
  EXPECT_EQ(GetTodayYorewire(&x.t[0], &x.t[1], &x.t[2], &x.t[3], 6900, nullptr, "u", "p"), 0);
  EXPECT_EQ(x[0], "(null)");
  int code = 1;
  EXPECT_STRNE(GetYorewireFailure(&code), "");
  EXPECT_EQ(code, 0);
}

TEST(YwireLibrary, WithoutItsSettingsTheComponentIsNotRegisteredAndNothingIsFetched) {
  setenv("OSTREL_HISTORY_CONF", "/nonexistent/history.conf", 1);
  EXPECT_EQ(IsHistoryComponentRegistered(), 0);
  Texts x;
  EXPECT_EQ(GetTodayYorewire(&x.t[0], &x.t[1], &x.t[2], &x.t[3], 6900, "history__", "yorewire", "wexlot"), 0);
  EXPECT_EQ(x[0], "(null)");
  unsetenv("OSTREL_HISTORY_CONF");
}

// The real component on the fixture calendars, for a fixed day.
ostrel::YorewireFetch FixtureFetch(ostrel::DayOfYear day, const std::string& password, std::uint32_t seed) {
  setenv("OSTREL_HISTORY_CONF", kFixtureConf.c_str(), 1);
  ostrel::YorewireSetup setup;
  setup.create = &ostrel::CreateHistoryComponent;
  setup.defaultHost = "localhost";
  setup.catalog = {"fixcat", "cataloguer", "catpass"};
  setup.today = day;
  setup.seed = seed;
  ostrel::YorewireFetch fetch = ostrel::FetchTodayYorewire(setup, {6900, "fixture__", "reader", password});
  unsetenv("OSTREL_HISTORY_CONF");
  return fetch;
}

TEST(YwireOnCalendars, TodaysItemsOfTheFixtureComeBackWhole) {
  std::set<std::string> bodies;
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    ostrel::YorewireFetch f = FixtureFetch({14, 3}, "readpass", seed);
    ASSERT_EQ(f.result, 1) << f.failure;
    ASSERT_TRUE(f.delivered);
    EXPECT_EQ(f.failure, "");
    bodies.insert(f.texts[0]);
    if (f.texts[0] == "First US patent for a cotton gin granted to Eli Whitney") {
      EXPECT_EQ(f.texts[1], "1794");
    }
    if (f.texts[0] == "The Caf\xE9 opens at today") {
      EXPECT_EQ(f.texts[3], "https://example.org/cafe");
    }
    if (f.texts[0] == "skies over the plain") {
      EXPECT_EQ(f.texts[2], "Equinox watch");
    }
  }
  EXPECT_EQ(bodies, (std::set<std::string>{"Pi Day is first celebrated in San Francisco",
                                           "First US patent for a cotton gin granted to Eli Whitney",
                                           "skies over the plain", "The Caf\xE9 opens at today", "Short date form",
                                           "From the second file"}));
}

// Both reach the server, so both give 1 and deliver nothing; the refused
// login is told through the failure.
TEST(YwireOnCalendars, ADayWithoutItemsAndAWrongPasswordDeliverNothing) {
  ostrel::YorewireFetch none = FixtureFetch({15, 3}, "readpass", 1);
  EXPECT_EQ(none.result, 1) << none.failure;
  EXPECT_FALSE(none.delivered);
  ostrel::YorewireFetch refused = FixtureFetch({14, 3}, "wrong", 1);
  EXPECT_EQ(refused.result, 1);
  EXPECT_FALSE(refused.delivered);
  EXPECT_EQ(refused.failureCode, ostrel::kLoginRefused);
}

// What the console does: this machine's calendar data, through the C header.
TEST(YwireOnCalendars, ThisMachineGivesTodaysHistoryItem) {
  unsetenv("OSTREL_HISTORY_CONF");
  if (!std::filesystem::exists("/usr/share/calendar/calendar.history")) GTEST_SKIP() << "no calendar data";
  ASSERT_EQ(IsHistoryComponentRegistered(), 1);
  Texts x;
  int code = 0;
  ASSERT_EQ(GetTodayYorewire(&x.t[0], &x.t[1], &x.t[2], &x.t[3], 6900, "history__", "yorewire", "wexlot"), 1)
      << GetYorewireFailure(&code);
  EXPECT_STREQ(GetYorewireFailure(&code), "");
  for (char* t : x.t) ASSERT_NE(t, nullptr);  // every day of the year has items in these files
  EXPECT_FALSE(x[0].empty() && x[1].empty());
  std::cout << "today: [" << x[1] << "] [" << x[2] << "] " << x[0] << " [" << x[3] << "]\n";

  Texts y;
  EXPECT_EQ(GetTodayYorewire(&y.t[0], &y.t[1], &y.t[2], &y.t[3], 6900, "history__", "yorewire", "wrong"), 1);
  for (char* t : y.t) EXPECT_EQ(t, nullptr);
  EXPECT_STRNE(GetYorewireFailure(&code), "");
  EXPECT_EQ(code, ostrel::kLoginRefused);
}

}  // namespace
