// Reading settings files, the administrator's among them, and finding them.
#include "platform/adminsettings.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ostrel {

// Takes the folder from the kernel's link to the running executable; readlink adds no terminating
// NUL, so the string is built from the count it returns, and a failure (-1) or an empty link falls
// back to ".".
std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Reads the whole file line by line; a line with no "=" is skipped silently rather than failing
// the read.
std::optional<SettingsValues> ReadSettingsFile(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  SettingsValues values;
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing CR lets a file saved with CRLF line ends give the same keys and values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first "=", so "AdminAccount=a=b" stores "a=b". Nothing is trimmed: "Key = v"
    // stores the key "Key " with the value " v".
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string ValueOf(const SettingsValues& values, const char* key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

std::optional<AdminSettings> ReadAdminSettings(const std::string& path, std::string* why) {
  auto values = ReadSettingsFile(path, why);
  if (!values) return std::nullopt;
  return AdminSettings{ValueOf(*values, "AdminAccount"), ValueOf(*values, "AdminInitialPassword"),
                       ValueOf(*values, "PasswordSalt")};
}

namespace {

// The variable's path when it is set (the only place then), else the file
// beside the program, then in the installed folder.
std::vector<std::string> Places(const char* envVariable, const std::string& installed, const char* fileName) {
  // A variable that is set but empty counts as unset.
  if (const char* set = std::getenv(envVariable); set && *set) return {set};
  return {ProgramDir() + "/" + fileName, installed + fileName};
}

// F_OK only tests that the path exists, not that it can be read. Places always returns one or two
// entries, so back() is never taken from an empty list.
std::string FirstPresent(const std::vector<std::string>& places) {
  for (const std::string& place : places)
    if (::access(place.c_str(), F_OK) == 0) return place;
  return places.back();
}

}  // namespace

std::vector<std::string> SettingsFilePlaces(const char* envVariable, const char* fileName) {
  return Places(envVariable, std::string(kSettingsDir) + "/", fileName);
}

std::string FindSettingsFile(const char* envVariable, const char* fileName) {
  return FirstPresent(SettingsFilePlaces(envVariable, fileName));
}

std::string FindDataFile(const char* envVariable, const char* fileName) {
  // For a program in <prefix>/bin this is <prefix>/bin/../share/ostrel/.
  return FirstPresent(Places(envVariable, ProgramDir() + "/../share/ostrel/", fileName));
}

}  // namespace ostrel
