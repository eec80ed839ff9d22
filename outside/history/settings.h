// The settings file of the history-database component ("history.conf"):
// where the calendar files are, the databases served with their files and
// logins, the catalogue login, the port and the default history host.
//
// The file is looked for in $OSTREL_HISTORY_CONF, then beside the component's
// library, then where it is installed. Passwords read here are never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct HistoryLogin {
  std::string database;
  std::string user;
  std::string password;
};

struct HistoryDatabase {
  HistoryLogin login;               // login.database is the database's name
  std::vector<std::string> files;   // calendar file names inside calendarDir
};

struct HistorySettings {
  std::int32_t port = 6900;
  std::string calendarDir;
  std::string defaultHost;
  HistoryLogin catalog;
  std::vector<HistoryDatabase> databases;
};

// Longest database name a catalogue entry can hold.
constexpr std::size_t kMaxDatabaseName = 127;

std::string HistorySettingsPath();
std::optional<HistorySettings> LoadHistorySettings();
std::optional<HistorySettings> ReadHistorySettings(const std::string& path);
// Relative calendar directories are taken from baseDir.
std::optional<HistorySettings> ParseHistorySettings(std::string_view text, const std::string& baseDir);

const HistoryDatabase* FindHistoryDatabase(const HistorySettings& settings, std::string_view name);

}  // namespace ostrel
