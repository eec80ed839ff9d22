// The settings file. Keys are recognised only at the very start of a line,
// in their own case, followed at once by "="; the value is the rest of the
// line. A file written on the other system (CRLF, backslash paths) reads the
// same as one written here.
#include "server/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <type_traits>

#include "platform/atomicfile.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "platform/textcodec.h"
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

namespace {

// ---- The table of keys -------------------------------------------------------

void SetPath(std::string& setting, std::string_view value) {
  setting.assign(value);
  // An empty value means the working directory: no lone backslash, which here
  // would name the root.
  if (!setting.empty() && setting.back() != '\\') setting += '\\';
}

template <auto Field>
ConfigLine Path(std::string_view value, ServerSettings& s) {
  SetPath(s.*Field, value);
  return ConfigLine::Applied;
}

template <auto Field>
ConfigLine Text(std::string_view value, ServerSettings& s) {
  (s.*Field).assign(value);
  return ConfigLine::Applied;
}

// Decimal digits only, from Min to Max.
template <typename T, std::uint64_t Min, std::uint64_t Max>
ConfigLine Number(std::string_view value, T& field) {
  std::uint64_t n = 0;
  if (value.empty() || value.size() > 19) return ConfigLine::Refused;
  for (char c : value) {
    if (c < '0' || c > '9') return ConfigLine::Refused;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n < Min || n > Max) return ConfigLine::Refused;
  field = static_cast<T>(n);
  return ConfigLine::Applied;
}

template <auto Field, std::uint64_t Min, std::uint64_t Max>
ConfigLine Limit(std::string_view value, ServerSettings& s) {
  return Number<std::remove_reference_t<decltype(s.*Field)>, Min, Max>(value, s.*Field);
}

template <auto Field, std::uint64_t Min, std::uint64_t Max>
ConfigLine RelayLimit(std::string_view value, ServerSettings& s) {
  return Number<std::remove_reference_t<decltype(s.relay.*Field)>, Min, Max>(value, s.relay.*Field);
}

// "a.b.c.d/len": the address in host byte order (all ones when it is not an
// address) and the length after the "/". Without the "/" the server stops.
ConfigLine NetworkAddress(std::string_view value, ServerSettings& s) {
  auto slash = value.find('/');
  if (slash == std::string_view::npos) return ConfigLine::BadNetworkAddr;
  auto addr = ParseDotted(value.substr(0, slash));
  s.networkAddr = addr ? HostOrder(*addr) : 0xFFFFFFFFu;
  s.maskLength = static_cast<std::uint16_t>(std::atoi(std::string(value.substr(slash + 1)).c_str()));
  return ConfigLine::Applied;
}

constexpr std::uint64_t kHour = 3'600'000;  // the longest time limit, in ms

struct ConfigKey {
  std::string_view name;
  const char* defaultValue;  // read like a value of the file; null: none
  ConfigLine (*read)(std::string_view value, ServerSettings& s);
};

constexpr ConfigKey kKeys[] = {
    {"LogPath", "", &Path<&ServerSettings::logPath>},
    {"DatabasePath", "", &Path<&ServerSettings::databasePath>},
    {"ReportPath", "", &Path<&ServerSettings::reportPath>},
    {"NetworkAddr", nullptr, &NetworkAddress},
    {"NeighbourhoodList", "", &Text<&ServerSettings::neighbourhoodList>},
    {"MaxNoteBodySize", "67108864", &Limit<&ServerSettings::maxNoteBody, 1, 0xFFFFFFFF>},
    {"MaxNoteRecipients", "1024", &RelayLimit<&RelayOptions::maxRecipients, 1, 65535>},
    {"RelayReadTimeoutMs", "20000", &RelayLimit<&RelayOptions::readIdleTimeoutMs, 1, kHour>},
    {"RelayConnectTimeoutMs", "5000", &RelayLimit<&RelayOptions::connectTimeoutMs, 1, kHour>},
    {"RelaySendTimeoutMs", "20000", &RelayLimit<&RelayOptions::sendTimeoutMs, 1, kHour>},
    {"RelayCloseWaitMs", "3000", &RelayLimit<&RelayOptions::closeWaitMs, 1, kHour>},
    {"RelayDeliveries", "32", &RelayLimit<&RelayOptions::maxDeliveries, 1, 1024>},
    {"RelayWaitTimeoutMs", "60000", &RelayLimit<&RelayOptions::lockTimeoutMs, 1, kHour>},
    {"RelayTransferGraceMs", "20000", &RelayLimit<&RelayOptions::transferBaseMs, 1, kHour>},
    {"RelayDeliveryRate", "262144", &RelayLimit<&RelayOptions::transferBytesPerSecond, 1, 0xFFFFFFFF>},
    {"RelaySenderRate", "65536", &RelayLimit<&RelayOptions::receiveBytesPerSecond, 1, 0xFFFFFFFF>},
    {"RelaySpoolSize", "268435456", &RelayLimit<&RelayOptions::maxSpoolBytes, 1, std::uint64_t{1} << 40>},
};

// The row of the key the line begins with, and the value after its "=".
const ConfigKey* FindKey(const std::string& line, std::string_view& value) {
  for (const ConfigKey& key : kKeys) {
    const std::string_view name = key.name;
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=') {
      value = std::string_view(line).substr(name.size() + 1);
      return &key;
    }
  }
  return nullptr;
}

}  // namespace

ServerSettings DefaultSettings() {
  ServerSettings s;
  s.relay.commandPort = Net().clientCommandPort;
  for (const ConfigKey& key : kKeys)
    if (key.defaultValue) key.read(key.defaultValue, s);
  return s;
}

ServerSettings& Settings() {
  static ServerSettings settings = DefaultSettings();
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
    REPORT_ERROR(SEV_FATAL, "Configfile not set", "", 0);
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) return 0;
  if (errno != ENOENT) {
    REPORT_ERROR(SEV_CRITICAL, "Error in file stat", "", errno);
  }
  // Written whole or not at all: a file cut short would be taken for the
  // settings and never be written again.
  if (!ReplaceFileAtomically(name, kDefaultConfig)) {
    REPORT_ERROR(SEV_FATAL, "Unable to create Configfile", "", errno);
  }
  return 0;
}

ConfigLine ApplyConfigLine(std::string line, ServerSettings& s) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] == '#') return ConfigLine::Ignored;
  std::string_view value;
  const ConfigKey* key = FindKey(line, value);
  return key ? key->read(value, s) : ConfigLine::Ignored;
}

void ReadOptionsFromConfigFile() {
  ServerSettings& s = Settings();
  std::ifstream in(s.configFile, std::ios::binary);
  if (!in) {
    // It was just created; reading it failing means it cannot be read at all.
    // Go on with the empty settings rather than overwrite what is there.
    REPORT_ERROR(SEV_WARNING, "Unable to open Configfile for reading", "", errno);
    CreateConfigFileIfAbsent();
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    switch (ApplyConfigLine(line, s)) {
      case ConfigLine::BadNetworkAddr:
        REPORT_ERROR(SEV_CRITICAL, "Invalid parameter value for network mask", "", 0);
        break;
      case ConfigLine::Refused:
        // The key keeps its default; the line says which value was not taken.
        REPORT_ERROR(SEV_WARNING, "Invalid value in server.conf, the setting keeps its default", EscapeControl(line),
                     0);
        break;
      case ConfigLine::Ignored:
      case ConfigLine::Applied:
        break;
    }
  }
}

}  // namespace ostrel::server
