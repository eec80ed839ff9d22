// The licence table refresh through the server core's request listener on
// loopback: GET_SOFTWARE_INFO over N machine files of P products each (the
// store already exists, so every request is the steady merge build and the
// reply), against reading the same files once in process in the same run:
// on one thread, and on as many threads as the build counts on. Besides: the
// same request after one machine changed its software (so the store is
// written and synced to the disk again), that write and sync alone, and four
// readers asking at once.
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
#include <string>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "platform/atomicfile.h"
#include "platform/descrypt.h"
#include "platform/fileio.h"
#include "platform/machinedir.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/machinereport.h"
#include "server/config.h"
#include "server/error.h"
#include "server/reqserv.h"
#include "server/ready.h"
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
  RequestListener listener(net, dns, kServerRequests);
  if (listener.start() != RequestListener::StartError::None) return 1;

  // The first request builds the store fresh; the rounds measure the merge.
  std::size_t size = GetTable(listener.port(), request);
  std::vector<std::string> names = *ListMachineFiles("db/");
  const unsigned processors = bench::Processors();
  bench::LicenceDatabase changes(products, 11);
  std::vector<double> read, spread, get, changed, sync, together;
  for (int i = 0; i < rounds; ++i) {
    read.push_back(TimeRead(names, 1));
    spread.push_back(TimeRead(names, processors));
    auto start = Clock::now();
    size = GetTable(listener.port(), request);
    get.push_back(Seconds(Clock::now() - start));

    start = Clock::now();
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) readers.emplace_back([&] { GetTable(listener.port(), request); });
    for (auto& t : readers) t.join();
    together.push_back(Seconds(Clock::now() - start));

    changes.write(0);  // one machine's software changes
    start = Clock::now();
    GetTable(listener.port(), request);
    changed.push_back(Seconds(Clock::now() - start));

    const std::string table = ReadWholeFile("swinfo", std::size_t{1} << 30).value();
    start = Clock::now();
    ReplaceFileAtomically("sync-copy", table);
    sync.push_back(Seconds(Clock::now() - start));
  }
  double r = bench::Median(read), s = bench::Median(spread), g = bench::Median(get);
  std::printf("read of the %d files:     %.3f s (median of %d)\n", machines, r, rounds);
  std::printf("the same on %u threads:       %.3f s\n", processors, s);
  std::printf("GET_SOFTWARE_INFO (%zu bytes): %.3f s\n", size, g);
  std::printf("ratio GET / read: %.2f (aim: at most 1.25); GET / read on %u threads: %.2f\n", g / r, processors,
              g / s);
  std::printf("after one machine changed:     %.3f s (%.2f of the read), of which writing and syncing the "
              "store alone: %.3f s\n",
              bench::Median(changed), bench::Median(changed) / r, bench::Median(sync));
  std::printf("four readers at once:          %.3f s (%.2f of one)\n", bench::Median(together),
              bench::Median(together) / g);
  listener.stop();
  fs::current_path("/");
  fs::remove_all(dir);
  return 0;
}
