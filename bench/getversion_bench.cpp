// GETVERSION against the real server and against a minimal reference server
// (accept, write the two bytes, close), with the same clients in one run, in
// short rounds taken in turn so that both meet the same load of the machine:
// connections per second and p99 latency for both, and their ratio.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "platform/socket.h"
#include "protocol/codes.h"

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr std::uint16_t kBasePort = 26501;
constexpr std::uint16_t kReferencePort = 26511;
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);
constexpr int kRounds = 10;

// The reference: one thread that accepts, writes, closes.
class ReferenceServer {
 public:
  ReferenceServer() : listen_(BindTcp(kReferencePort)) {
    ::listen(listen_.fd(), 128);
    thread_ = std::thread([this] {
      while (!stop_) {
        Socket c(::accept(listen_.fd(), nullptr, nullptr));
        if (!c) continue;
        std::uint8_t code[2];
        ReceiveData(c, code, 2, 1000);
        const std::uint8_t reply[2] = {0x00, 0x01};
        SendAll(c, reply, 2);
        c.shutdownBoth();
      }
    });
  }
  ~ReferenceServer() {
    stop_ = true;
    Socket poke = ConnectTcp({kLoopback, kReferencePort}, 1000);
    thread_.join();
  }

 private:
  Socket listen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int clients = argc > 1 ? std::atoi(argv[1]) : 32;
  long total = argc > 2 ? std::atol(argv[2]) : 20000;
  UseLoopbackNetwork(kBasePort);
  std::string workdir = std::filesystem::temp_directory_path() / ("ostrel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(workdir);

  std::vector<LoadResult> results;
  {
    ServerProcess proc(ProgramBeside(argv[0], "server/ostrel-server"), workdir);
    if (!proc.waitUntilUp(std::chrono::seconds(15))) {
      std::fprintf(stderr, "the server did not come up (see %s)\n", workdir.c_str());
      return 1;
    }
    ReferenceServer ref;
    results = RunSideBySide(clients, total, kRounds,
                            {[] { return AskVersion(kBasePort); }, [] { return AskVersion(kReferencePort); }});
  }
  const LoadResult& server = results[0];
  const LoadResult& reference = results[1];
  std::printf("GETVERSION, %d concurrent clients on loopback, %d rounds each in turn\n", clients, kRounds);
  std::printf("  ostrel-server: %s\n", Describe(server).c_str());
  std::printf("  reference:     %s\n", Describe(reference).c_str());
  std::printf("  ratio server/reference: %.2f of the connections per second, p99 %.2fx\n",
              server.perSecond() / reference.perSecond(), server.p99ms / reference.p99ms);
  std::filesystem::remove_all(workdir);
  return 0;
}
