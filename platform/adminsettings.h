// The programs' installed settings files ("Key=Value" lines, "#" comments)
// and their read-only data files, and where to find them. One of them holds the built-in administrator
// account: its name, its initial password and the salt of its password hash,
// which live there and never in the code:
//   AdminAccount=...
//   AdminInitialPassword=...
//   PasswordSalt=..
// The server and the console must agree on the account name and the salt,
// so both read the server's file, found the same way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The server's settings file, and the variable that can name another.
inline constexpr char kAdminSettingsFile[] = "ostrel-server.settings";
inline constexpr char kAdminSettingsEnv[] = "OSTREL_SERVER_SETTINGS";

using SettingsValues = std::map<std::string, std::string>;

// Every "Key=Value" line of a settings file; a key given twice keeps its
// last value. None (with the reason in *why when asked) when the file cannot
// be read.
std::optional<SettingsValues> ReadSettingsFile(const std::string& path, std::string* why);
// One value; empty when the key is missing.
std::string ValueOf(const SettingsValues& values, const char* key);

struct AdminSettings {
  std::string accountName;
  std::string initialPassword;
  std::string salt;
};

// The file's values; a key that is missing stays empty. None (with the
// reason in *why) when the file cannot be read.
std::optional<AdminSettings> ReadAdminSettings(const std::string& path, std::string* why);

// The folder of the settings an administrator edits, whatever the prefix the
// programs were installed under: the packages' conffiles live there.
inline constexpr char kSettingsDir[] = OSTREL_SETTINGS_DIR;

// The folder of the running program ("." when it cannot be told).
std::string ProgramDir();

// Where a program's settings file is looked for, in order: the path in the
// environment variable when it is set (the only place then), else the file
// beside the running program (a build tree), then in the settings folder
// (/etc/ostrel/).
std::vector<std::string> SettingsFilePlaces(const char* envVariable, const char* fileName);
// The first of those places that holds the file; the last one when none
// does (reading it then says why).
std::string FindSettingsFile(const char* envVariable, const char* fileName);
// The same for a read-only data file of the installation: the variable,
// beside the program, then the installation's share folder
// (<prefix>/share/ostrel/, found from the program's own folder).
std::string FindDataFile(const char* envVariable, const char* fileName);

}  // namespace ostrel
