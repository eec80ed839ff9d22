// For the virtual LAN: the console's query client on a host without
// windows. It asks the server which machines have the software installed,
// with every other field of the query sheet at its default, as the sheet's
// OK does, and prints the machines as the result dialog lists them:
// "found N" and one name a line, or "failed" and the error-log line.
//
//   querytool <server address> <software>
#include <cstdio>
#include <string>

#include "console/core/pclist.h"
#include "console/inventory/querymanager.h"
#include "console/inventory/querypages.h"
#include "platform/socket.h"

using namespace ostrel;

namespace {

struct PrintingReporter : QueryReporter {
  void ShowRefusal(const std::string& text) override { std::printf("refused: %s\n", text.c_str()); }
  void WriteErrorLog(const std::string& text, int code) override { std::printf("log: %s (%d)\n", text.c_str(), code); }
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::uint32_t> addr = argc == 3 ? ParseDotted(argv[1]) : std::nullopt;
  if (!addr) {
    std::fprintf(stderr, "usage: querytool <server address> <software>\n");
    return 2;
  }
  PrintingReporter reporter;
  CQueryManager manager([addr] { return *addr; }, reporter);
  ResetQueryPages(manager.GetCriteria());
  manager.GetCriteria().c(40) = argv[2];
  if (!manager.RunQuery()) {
    std::printf("failed\n");
    return 1;
  }
  std::vector<std::string> names = DisplayPcNames(manager.GetResult());
  std::printf("found %zu\n", names.size());
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  return 0;
}
