// The settings file of the history-database component ("history.conf"):
// where the calendar files are, the databases served with their files and
// logins, the catalogue login, the port and the default history host.
//
// The component looks for the file in $OSTREL_HISTORY_CONF, then beside its
// library, then in /etc/ostrel (HistorySettingsPath, in the component's
// library only); the console finds the same file the way it finds its other
// settings. Passwords read here are never logged.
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

inline constexpr char kHistorySettingsFile[] = "history.conf";
inline constexpr char kHistorySettingsEnv[] = "OSTREL_HISTORY_CONF";

// The component's own settings (libostrel_history only).
std::string HistorySettingsPath();
std::optional<HistorySettings> LoadHistorySettings();

std::optional<HistorySettings> ReadHistorySettings(const std::string& path);
// Relative calendar directories are taken from baseDir.
std::optional<HistorySettings> ParseHistorySettings(std::string_view text, const std::string& baseDir);

// The folder part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);

const HistoryDatabase* FindHistoryDatabase(const HistorySettings& settings, std::string_view name);

}  // namespace ostrel
