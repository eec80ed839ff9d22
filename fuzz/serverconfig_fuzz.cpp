// "server.conf" as the server reads it at start-up: each line through the
// line parser, in file order, into one set of settings.
#include <sstream>

#include "harness.h"
#include "server/config.h"

using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  ServerSettings settings = DefaultSettings();
  std::string line;
  while (std::getline(in, line)) {
    ConfigLine result = ApplyConfigLine(line, settings);
    FUZZ_CHECK(result == ConfigLine::Ignored || result == ConfigLine::Applied || result == ConfigLine::Refused ||
               result == ConfigLine::BadNetworkAddr);
  }
  for (const std::string* path : {&settings.logPath, &settings.databasePath, &settings.reportPath})
    FUZZ_CHECK(path->empty() || path->back() == '\\');
  FUZZ_CHECK(settings.maxNoteBody >= 1 && settings.maxNoteBody <= 0xFFFFFFFFu);
  return 0;
}
