// The built-in administrator account: its name, its initial password and the
// salt of its password hash. They live in a small settings file installed
// with the programs (never in the code), "Key=Value" lines, "#" comments:
//   AdminAccount=...
//   AdminInitialPassword=...
//   PasswordSalt=..
// The server and the console must agree on the account name and the salt.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

struct AdminSettings {
  std::string accountName;
  std::string initialPassword;
  std::string salt;
};

// The file's values; a key that is missing stays empty. None (with the
// reason in *why) when the file cannot be read.
std::optional<AdminSettings> ReadAdminSettings(const std::string& path, std::string* why);

// Where a program's settings file is: the path in the environment variable
// when it is set, else the file beside the running program, else in the
// installed share folder (<prefix>/share/ostrel/).
std::string FindSettingsFile(const char* envVariable, const char* fileName);

}  // namespace ostrel
