// The licence table refresh through the server core's request listener on
// loopback: GET_SOFTWARE_INFO over N machine files of P products each (the
// store already exists, so every request is the steady merge build, the
// store's rewrite and the reply), against reading the same files once in
// process in the same run: on one thread, and on as many threads as the
// build counts on.
// Arguments: [machine files] [products per machine] [rounds]
// (defaults 10000 300 5).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "platform/descrypt.h"
#include "platform/machinedir.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/machinereport.h"
#include "server/config.h"
#include "server/error.h"
#include "server/reqserv.h"
#include "server/server.h"
#include "server/usrinfo.h"

using namespace ostrel;
using namespace ostrel::server;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class NoResolver : public Resolver {
 public:
  std::optional<HostEntry> reverse(std::uint32_t) override { return std::nullopt; }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeRead(const std::vector<std::string>& names, unsigned threads) {
  auto start = Clock::now();
  bench::ReadFilesOnce("db/", names, threads);
  return Seconds(Clock::now() - start);
}

// One GET_SOFTWARE_INFO, read to its end; the reply's size.
std::size_t GetTable(std::uint16_t port, const Bytes& request) {
  Socket s = ConnectTcp({htonl(INADDR_LOOPBACK), port}, 5000);
  SendAll(s, request.data(), request.size());
  std::vector<std::uint8_t> buf(1 << 20);
  std::size_t total = 0;
  for (;;) {
    long n = ::recv(s.fd(), buf.data(), buf.size(), 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int machines = argc > 1 ? std::atoi(argv[1]) : 10000;
  int products = argc > 2 ? std::atoi(argv[2]) : 300;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

  char tmpl[] = "/tmp/ostrel-licence-bench-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  fs::current_path(dir);
  for (Log log : {Log::Error, Log::Client, Log::Server, Log::Msg}) SetLogStream(log, std::fopen("bench.log", "a"));
  Settings().databasePath = "db\\";
  std::printf("building %d machine files of %d products in %s ...\n", machines, products, dir.c_str());
  bench::MakeLicenceDatabase(machines, products);

  SetAdminAccount({"Administrator", "bench", "JX"});
  CreatePasswordFile("passwd", "Administrator", "bench");
  std::string hash = *DesCrypt("bench", "JX");
  ByteWriter w;
  w.u16(0x1022).str16("Administrator").str16(hash);
  Bytes request = w.take();

  Ready().set();
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;
  NoResolver dns;
  RequestListener listener(net, dns);
  if (listener.start() != RequestListener::StartError::None) return 1;

  // The first request builds the store fresh; the rounds measure the merge.
  std::size_t size = GetTable(listener.port(), request);
  std::vector<std::string> names = *ListMachineFiles("db/");
  const unsigned processors = bench::Processors();
  std::vector<double> read, spread, get;
  for (int i = 0; i < rounds; ++i) {
    read.push_back(TimeRead(names, 1));
    spread.push_back(TimeRead(names, processors));
    auto start = Clock::now();
    size = GetTable(listener.port(), request);
    get.push_back(Seconds(Clock::now() - start));
  }
  double r = bench::Median(read), s = bench::Median(spread), g = bench::Median(get);
  std::printf("read of the %d files:     %.3f s (median of %d)\n", machines, r, rounds);
  std::printf("the same on %u threads:       %.3f s\n", processors, s);
  std::printf("GET_SOFTWARE_INFO (%zu bytes): %.3f s\n", size, g);
  std::printf("ratio GET / read: %.2f; GET / read on %u threads: %.2f\n", g / r, processors, g / s);
  listener.stop();
  fs::current_path("/");
  fs::remove_all(dir);
  return 0;
}
