// The settings file. Keys are recognised only at the very start of a line,
// in their own case, followed at once by "="; the value is the rest of the
// line. A file written on the other system (CRLF, backslash paths) reads the
// same as one written here.
#include "server/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "platform/atomicfile.h"
#include "platform/socket.h"
#include "server/error.h"

namespace ostrel::server {

// Written as a text file is on the system the suite comes from, with CRLF
// line ends, so that every server writes the same bytes.
const char kDefaultConfig[] =
    "# The following parameters are added by default.\r\n"
    "# Change them wherever applicable.\r\n"
    "\r\n"
    "LogPath=.\\log\r\n"
    "\r\n"
    "DatabasePath=.\\db\r\n"
    "\r\n"
    "# Auto configuration ends here.\r\n"
    "\r\n";

ServerSettings& Settings() {
  static ServerSettings settings;
  return settings;
}

std::string AsPath(const std::string& setting) {
  std::string path = setting;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string LogDir() { return AsPath(Settings().logPath); }
std::string DatabaseDir() { return AsPath(Settings().databasePath); }

int CreateConfigFileIfAbsent() {
  const std::string& name = Settings().configFile;
  if (name.empty()) {
    ERROR_RECORD_WITH("Configfile not set", "", 0);
    ErrorHandler(SEV_FATAL, "Configfile not set", ERRSRC_NONE, 0);
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) return 0;
  if (errno != ENOENT) {
    ERROR_RECORD("Error in file stat", "");
    ErrorHandler(SEV_CRITICAL, "Error in file stat", ERRSRC_CRT, errno);
  }
  // Written whole or not at all: a file cut short would be taken for the
  // settings and never be written again.
  if (!ReplaceFileAtomically(name, kDefaultConfig)) {
    ERROR_RECORD("Unable to create Configfile", "");
    ErrorHandler(SEV_FATAL, "Unable to create Configfile", ERRSRC_CRT, errno);
  }
  return 0;
}

namespace {

void SetPath(std::string& setting, std::string_view value) {
  setting.assign(value);
  // An empty value means the working directory: no lone backslash, which here
  // would name the root.
  if (!setting.empty() && setting.back() != '\\') setting += '\\';
}

// A note body limit: decimal digits only, 1 up to what the 32-bit length can say.
bool SetBodyLimit(std::uint64_t& setting, std::string_view value) {
  std::uint64_t n = 0;
  if (value.empty() || value.size() > 10) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0 || n > 0xFFFFFFFFu) return false;
  setting = n;
  return true;
}

bool TakeValue(const std::string& line, std::string_view key, std::string_view& value) {
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') return false;
  value = std::string_view(line).substr(key.size() + 1);
  return true;
}

}  // namespace

ConfigLine ApplyConfigLine(std::string line, ServerSettings& s) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] == '#') return ConfigLine::Ignored;
  std::string_view value;
  if (TakeValue(line, "NetworkAddr", value)) {
    auto slash = value.find('/');
    if (slash == std::string_view::npos) return ConfigLine::BadNetworkAddr;
    auto addr = ParseDotted(value.substr(0, slash));
    s.networkAddr = addr ? HostOrder(*addr) : 0xFFFFFFFFu;
    s.maskLength = static_cast<std::uint16_t>(std::atoi(std::string(value.substr(slash + 1)).c_str()));
    return ConfigLine::Applied;
  }
  if (TakeValue(line, "LogPath", value)) return SetPath(s.logPath, value), ConfigLine::Applied;
  if (TakeValue(line, "DatabasePath", value)) return SetPath(s.databasePath, value), ConfigLine::Applied;
  if (TakeValue(line, "ReportPath", value)) return SetPath(s.reportPath, value), ConfigLine::Applied;
  if (TakeValue(line, "NeighbourhoodList", value)) return s.neighbourhoodList.assign(value), ConfigLine::Applied;
  if (TakeValue(line, "MaxNoteBodySize", value))
    return SetBodyLimit(s.maxNoteBody, value) ? ConfigLine::Applied : ConfigLine::Ignored;
  return ConfigLine::Ignored;
}

void ReadOptionsFromConfigFile() {
  ServerSettings& s = Settings();
  std::ifstream in(s.configFile, std::ios::binary);
  if (!in) {
    // It was just created; reading it failing means it cannot be read at all.
    // Go on with the empty settings rather than overwrite what is there.
    ERROR_RECORD("Unable to open Configfile for reading", "");
    CreateConfigFileIfAbsent();
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (ApplyConfigLine(line, s) == ConfigLine::BadNetworkAddr) {
      ERROR_RECORD_WITH("Invalid parameter value for network mask", "", 0);
      ErrorHandler(SEV_CRITICAL, "Invalid parameter value for network mask", ERRSRC_NONE, 0);
    }
  }
}

}  // namespace ostrel::server
