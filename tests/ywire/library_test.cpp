// libywire.so through its C header: the exported functions, and the fetch
// against the calendar-backed component on the fixture calendars and on this
// machine's own calendar data.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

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

// The day of the local date at `t`, read from its text, so that the tests
// do not count months the way the code under test does.
ostrel::DayOfYear LocalDayOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d %m", &local);
  ostrel::DayOfYear day;
  std::sscanf(text, "%d %d", &day.day, &day.month);
  return day;
}

// What the console does: this machine's calendar data, through the C header.
// The item is the one the fetch gives for today named by the test, with the
// seed of a second the call took (the day may turn over meanwhile).
TEST(YwireOnCalendars, ThisMachineGivesTodaysHistoryItem) {
  unsetenv("OSTREL_HISTORY_CONF");
  if (!std::filesystem::exists("/usr/share/calendar/calendar.history")) GTEST_SKIP() << "no calendar data";
  ASSERT_EQ(IsHistoryComponentRegistered(), 1);
  const ostrel::YorewireLogin login{6900, "history__", "yorewire", "wexlot"};
  Texts x;
  int code = 0;
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(GetTodayYorewire(&x.t[0], &x.t[1], &x.t[2], &x.t[3], login.port, login.database.c_str(), login.user.c_str(),
                             login.password.c_str()),
            1)
      << GetYorewireFailure(&code);
  const std::time_t after = std::time(nullptr);
  EXPECT_STREQ(GetYorewireFailure(&code), "");
  for (char* t : x.t) ASSERT_NE(t, nullptr);  // every day of the year has items in these files
  EXPECT_FALSE(x[0].empty() && x[1].empty());
  std::cout << "today: [" << x[1] << "] [" << x[2] << "] " << x[0] << " [" << x[3] << "]\n";
  std::set<std::array<std::string, 4>> todays;
  for (std::time_t t = before; t <= after; ++t) {
    ostrel::YorewireSetup setup = ostrel::MachineSetup(t);
    setup.today = LocalDayOf(t);
    todays.insert(ostrel::FetchTodayYorewire(setup, login).texts);
  }
  EXPECT_EQ(todays.count({x[0], x[1], x[2], x[3]}), 1u) << "not an item of today";

  Texts y;
  EXPECT_EQ(GetTodayYorewire(&y.t[0], &y.t[1], &y.t[2], &y.t[3], 6900, "history__", "yorewire", "wrong"), 1);
  for (char* t : y.t) EXPECT_EQ(t, nullptr);
  EXPECT_STRNE(GetYorewireFailure(&code), "");
  EXPECT_EQ(code, ostrel::kLoginRefused);
}

// Local noon of the day (clear of any change of the clocks).
std::time_t NoonOn(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The machine's setup at a given time takes that day's item: on the first of
// January, and on the last day of a month whose day a month earlier has an
// item of its own or has none.
TEST(YwireOnCalendars, TheMachinesDateChoosesTheDaysItem) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ywire-days-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "days") << "01/01\tFirst of January, 2001\n"
                                 "01/29\tTwenty-ninth of January, 2002\n"
                                 "02/29\tLeap day, 2004\n"
                                 "03/30\tThirtieth of March, 2005\n"
                                 "04/30\tLast of April, 2006\n"
                                 "12/31\tLast of the year, 2007\n";
  std::ofstream(dir / "history.conf") << "port = 6900\ncalendar_dir = .\ndefault_host = localhost\n"
                                         "catalog.database = daycat\ncatalog.user = cataloguer\n"
                                         "catalog.password = catpass\n"
                                         "database.days__.files = days\ndatabase.days__.user = reader\n"
                                         "database.days__.password = readpass\n";
  setenv("OSTREL_HISTORY_CONF", (dir / "history.conf").c_str(), 1);
  const struct {
    int year, month, day;
    const char* body;
    const char* lead;
  } cases[] = {
      {2025, 1, 1, "First of January", "2001"},
      {2024, 2, 29, "Leap day", "2004"},
      {2025, 4, 30, "Last of April", "2006"},
      {2025, 12, 31, "Last of the year", "2007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    ostrel::YorewireFetch f = ostrel::FetchTodayYorewire(ostrel::MachineSetup(NoonOn(c.year, c.month, c.day)),
                                                         {6900, "days__", "reader", "readpass"});
    EXPECT_EQ(f.result, 1) << f.failure;
    EXPECT_TRUE(f.delivered);
    EXPECT_EQ(f.texts[0], c.body);
    EXPECT_EQ(f.texts[1], c.lead);
  }
  unsetenv("OSTREL_HISTORY_CONF");
  std::filesystem::remove_all(dir);
}

}  // namespace
