// "server.conf": created with its default lines when missing, then read for
// the log, database and report directories and the network address.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/noterecord.h"

namespace ostrel::server {

struct ServerSettings {
  std::string configFile = "server.conf";
  // As written in the file, with a trailing backslash; empty: the working directory.
  std::string logPath;
  std::string databasePath;
  std::string reportPath;
  std::uint32_t networkAddr = 0;  // host byte order
  std::uint16_t maskLength = 0;
  // The longest note body the relay takes in, in bytes ("MaxNoteBodySize=").
  std::uint64_t maxNoteBody = NOTE_BODY_DEFAULT_MAX_SIZE;
  // The hosts list network discovery reads ("NeighbourhoodList="); empty: none.
  std::string neighbourhoodList;
};

ServerSettings& Settings();

// A directory setting as a path of this system: "\" becomes "/", and an empty
// setting stays empty (the working directory), so that setting + file name works.
std::string AsPath(const std::string& setting);
std::string LogDir();
std::string DatabaseDir();

int CreateConfigFileIfAbsent();
void ReadOptionsFromConfigFile();

// The line parser on its own, for one line without its line end.
enum class ConfigLine { Ignored, Applied, BadNetworkAddr };
ConfigLine ApplyConfigLine(std::string line, ServerSettings& settings);

// The default file's exact bytes.
extern const char kDefaultConfig[];

}  // namespace ostrel::server
