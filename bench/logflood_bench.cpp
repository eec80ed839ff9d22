// What a flood of requests costs the real server's logs on loopback: bytes
// written to the log files per second, beside the requests served per
// second, under GETVERSION back to back and under MACHINE_INFO naming a
// machine of 1,000 control bytes. Each server named after the arguments runs
// both floods in turn, in a fresh working folder, round after round, so that
// a build before a change and one after are measured side by side (the
// first one is the server beside this program when none is named).
// Arguments: [seconds a flood] [clients] [rounds] [server ...] (defaults 12 8 2).
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

using namespace ostrel;
using namespace ostrel::bench;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kBasePort = 26591;

// Every file the server's logs are in: error.log of the working folder and
// the log folder (current files and those moved aside).
std::uintmax_t LogBytes(const fs::path& work) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  if (fs::exists(work / "error.log")) bytes += fs::file_size(work / "error.log", ec);
  for (const auto& entry : fs::recursive_directory_iterator(work / "log", ec))
    if (entry.is_regular_file()) bytes += entry.file_size(ec);
  return bytes;
}

// MACHINE_INFO for a name of 1,000 bytes of 0x01: true when the server
// answered "no such machine" and closed.
bool AskMachineInfo(std::uint16_t port) {
  static const Bytes request = [] {
    Bytes r(4 + 1000, 0x01);
    r[0] = 0x08;  // MACHINE_INFO
    r[1] = 0x20;
    r[2] = 0xE8;  // 1,000
    r[3] = 0x03;
    return r;
  }();
  Socket s = ConnectTcp({htonl(INADDR_LOOPBACK), port}, 5000);
  if (!s || !SendAll(s, request.data(), request.size())) return false;
  std::uint8_t reply[4];
  if (ReceiveData(s, reply, 4, 5000) != 4) return false;
  std::uint8_t more;
  return ReceiveData(s, &more, 1, 5000) == 0;
}

struct Flood {
  const char* name;
  bool (*exchange)(std::uint16_t port);
};
const Flood kFloods[] = {{"GETVERSION", [](std::uint16_t p) { return AskVersion(p); }},
                         {"MACHINE_INFO, 1,000 control bytes", &AskMachineInfo}};

struct Figure {
  double logBytesPerSecond = 0;
  double requestsPerSecond = 0;
};

// One server, each flood in turn: the figures of each.
std::vector<Figure> Run(const std::string& server, const fs::path& base, int seconds, int clients) {
  std::vector<Figure> figures;
  fs::path work = base / ("run-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  ServerProcess proc(server, work.string());
  if (!proc.waitUntilUp(std::chrono::seconds(30))) {
    std::fprintf(stderr, "%s did not come up (see %s)\n", server.c_str(), work.c_str());
    std::exit(1);
  }
  for (const Flood& flood : kFloods) {
    std::uintmax_t before = LogBytes(work);
    auto start = std::chrono::steady_clock::now();
    LoadResult load = RunLoadFor(clients, std::chrono::seconds(seconds), [&] { return flood.exchange(kBasePort); });
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.push_back({static_cast<double>(LogBytes(work) - before) / elapsed, load.perSecond()});
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 12;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  const std::vector<std::string> servers = ServersToCompare(argc, argv, 4);
  ::signal(SIGPIPE, SIG_IGN);

  UseLoopbackNetwork(kBasePort);
  const fs::path base = AdminBenchFolder("logflood");
  std::fflush(stdout);  // before the servers are forked

  // figures[server][flood] over the rounds
  std::vector<std::vector<std::vector<Figure>>> all(servers.size(), std::vector<std::vector<Figure>>(std::size(kFloods)));
  for (int r = 0; r < rounds; ++r)
    for (std::size_t s = 0; s < servers.size(); ++s) {
      std::vector<Figure> f = Run(servers[s], base, seconds, clients);
      for (std::size_t k = 0; k < f.size(); ++k) all[s][k].push_back(f[k]);
    }

  std::printf("Log bytes per second under a flood of %d s on %d connections, median of %d rounds\n", seconds, clients,
              rounds);
  for (std::size_t k = 0; k < std::size(kFloods); ++k) {
    std::printf("  %s\n", kFloods[k].name);
    for (std::size_t s = 0; s < servers.size(); ++s) {
      std::vector<double> bytes, requests;
      for (const Figure& f : all[s][k]) {
        bytes.push_back(f.logBytesPerSecond);
        requests.push_back(f.requestsPerSecond);
      }
      std::printf("    %s: %.0f log bytes/s at %.0f requests/s (%.1f bytes a request)\n", servers[s].c_str(),
                  Median(bytes), Median(requests), Median(requests) > 0 ? Median(bytes) / Median(requests) : 0.0);
    }
  }
  fs::remove_all(base);
  return 0;
}
