// The settings file: what it must hold, and which files and names it refuses.
#include <gtest/gtest.h>

#include "outside/history/settings.h"

namespace {

const char* kComplete =
    "# comment\n"
    "port = 7001\n"
    "calendar_dir = cal\n"
    "default_host = hist1\n"
    "catalog.database = cat\n"
    "catalog.user = u\n"
    "catalog.password = p w\n"
    "database.history__.files = a b\n"
    "database.history__.user = hu\n"
    "database.history__.password = hp\n"
    "later.key = ignored\n";

// The parse is given "/etc/x" as the folder of the file, so the relative "cal" becomes
// "/etc/x/cal". Values keep their inner spaces ("p w"), while a database's files value is split on
// spaces into {"a", "b"}. The key under "later." does not make the parse fail, unlike the unknown
// key under database.d in the broken list below.
TEST(HistorySettings, ACompleteFileIsReadWithRelativeFoldersTakenFromItsOwn) {
  auto s = ostrel::ParseHistorySettings(kComplete, "/etc/x");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 7001);
  EXPECT_EQ(s->calendarDir, "/etc/x/cal");
  EXPECT_EQ(s->defaultHost, "hist1");
  EXPECT_EQ(s->catalog.database, "cat");
  EXPECT_EQ(s->catalog.password, "p w");
  const ostrel::HistoryDatabase* db = ostrel::FindHistoryDatabase(*s, "history__");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(db->login.user, "hu");
  EXPECT_EQ(db->login.password, "hp");
  // Database names are matched with their case: "history__" is found, "HISTORY__" is not.
  EXPECT_EQ(ostrel::FindHistoryDatabase(*s, "HISTORY__"), nullptr);
}

TEST(HistorySettings, BrokenFilesGiveNoSettings) {
  // Each text breaks one rule. Both calendar_dir and catalog.database must be present, the port
  // must be a number above zero, and a database's file name may hold no slash, whether or not it
  // climbs with "..". A database needs a files key, and only known keys are allowed under it.
  const char* broken[] = {
      "calendar_dir = /c\n",                                               // no catalogue
      "catalog.database = c\n",                                            // no calendar folder
      "calendar_dir = /c\ncatalog.database = c\nport = 0\n",              // port out of range
      "calendar_dir = /c\ncatalog.database = c\nport = 69x\n",
      "calendar_dir = /c\ncatalog.database = c\nno equals sign\n",
      "calendar_dir = /c\ncatalog.database = c\ndatabase.d.files = ../etc/passwd\n",
      "calendar_dir = /c\ncatalog.database = c\ndatabase.d.files = sub/file\n",
      "calendar_dir = /c\ncatalog.database = c\ndatabase.d.user = u\n",    // a database without files
      "calendar_dir = /c\ncatalog.database = c\ndatabase.d.colour = red\n",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ostrel::ParseHistorySettings(text, "/"));
  }
  // A database name of 128 characters makes the whole file refused.
  std::string longName = "calendar_dir = /c\ncatalog.database = c\ndatabase." + std::string(128, 'n') + ".files = f\n";
  EXPECT_FALSE(ostrel::ParseHistorySettings(longName, "/"));
}

TEST(HistorySettings, TheEnvironmentNamesTheFile) {
  // With the variable set, its value is the path, and loading a missing file there gives no
  // settings. It is unset afterwards so the next test sees the default path.
  setenv("OSTREL_HISTORY_CONF", "/nonexistent/history.conf", 1);
  EXPECT_EQ(ostrel::HistorySettingsPath(), "/nonexistent/history.conf");
  EXPECT_FALSE(ostrel::LoadHistorySettings());
  unsetenv("OSTREL_HISTORY_CONF");
}

TEST(HistorySettings, TheInstalledFileBesideTheLibraryNamesTheCalendarData) {
  // Unset first so the default path is used; on failure, the message prints the path that was
  // tried.
  unsetenv("OSTREL_HISTORY_CONF");
  auto s = ostrel::LoadHistorySettings();
  ASSERT_TRUE(s) << ostrel::HistorySettingsPath();
  EXPECT_EQ(s->calendarDir, "/usr/share/calendar");
  const ostrel::HistoryDatabase* db = ostrel::FindHistoryDatabase(*s, "history__");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->files.front(), "calendar.history");
}

}  // namespace
