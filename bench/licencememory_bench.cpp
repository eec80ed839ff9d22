// The real server's resident memory and request slots while its licence
// table is read slowly and changes, on loopback. A database of N machines
// of P products each (10,000 x 300 make a table of about 24 MB):
//  1. R readers ask for the table one after the other, a machine's software
//     changing before each, and each reads at 48 KB/s: resident memory at
//     the start, at its highest while they read, and once they have gone;
//  2. the database shrinks to one machine and the table is asked for again:
//     what the server still holds after a large table;
//  3. eight SET_SOFTWARE_INFO requests at once, each of 4,096 names of
//     65,535 bytes: the highest resident memory;
//  4. 256 readers of one table read at 48 KB/s from four addresses (the cap
//     of one address is 64), and a MACHINE_INFO from another waits for its
//     answer (given up after 10 s).
// Each server named after the arguments runs the same in turn, so a build
// before a change and one after are measured side by side (the first one
// is the server beside this program when none is named).
// Arguments: [machines] [products] [readers] [server ...] (defaults 10000 300 64).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/benchutil.h"
#include "platform/descrypt.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

using namespace ostrel;
using namespace ostrel::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kBasePort = 26581;
constexpr std::uint32_t kReadRate = 48 * 1024;  // bytes a second, above the server's least rate

std::uint32_t Loopback(int last) { return htonl(0x7F000000u | static_cast<std::uint32_t>(last)); }

double Mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// The resident memory of a process, in bytes.
std::size_t Resident(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// Samples a process's resident memory until stopped; the highest seen.
class Sampler {
 public:
  explicit Sampler(pid_t pid) : pid_(pid), thread_([this] {
    while (!stop_) {
      highest_ = std::max<std::size_t>(highest_, Resident(pid_));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }) {}
  std::size_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return std::max<std::size_t>(highest_, Resident(pid_));
  }
  ~Sampler() { stop(); }

 private:
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> highest_{0};
  std::thread thread_;
};

Bytes GetRequest(const std::string& hash) {
  ByteWriter w;
  w.u16(0x1022).str16("Administrator").str16(hash);
  return w.take();
}

// Readers of the table that each take at most kReadRate, all on one thread.
class SlowReaders {
 public:
  SlowReaders() : thread_([this] { run(); }) {}
  ~SlowReaders() {
    stop_ = true;
    thread_.join();
  }
  // A reader from `source`; its receive window is kept small, so that the
  // kernels between cannot take the reply off the server's hands.
  void add(std::uint32_t source, const Bytes& request) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int window = 64 * 1024;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = source;
    to.sin_addr.s_addr = Loopback(1);
    to.sin_port = htons(kBasePort);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !SendAll(s, request.data(), request.size())) {
      ++failed_;
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    readers_.push_back({std::move(s), {}, false});
  }
  // Waits until every reader has its answer's first four bytes.
  void waitForAnswers(std::size_t n) {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t answered = 0;
        for (const Reader& r : readers_) answered += r.head.size() == 4 || r.ended;
        if (answered >= n) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Readers given the table, and turned away with a failure.
  std::pair<int, int> answers() {
    std::lock_guard<std::mutex> guard(lock_);
    int served = 0, refused = 0;
    for (const Reader& r : readers_) {
      if (r.head == Bytes{0x22, 0x10, 0x00, 0x00}) ++served;
      else if (r.head.size() == 4) ++refused;
    }
    return {served, refused};
  }
  int failed() const { return failed_; }

 private:
  struct Reader {
    Socket sock;
    Bytes head;
    bool ended = false;
  };
  void run() {
    constexpr auto kTick = std::chrono::milliseconds(100);
    std::vector<std::uint8_t> buf(kReadRate / 10);
    while (!stop_) {
      auto next = Clock::now() + kTick;
      {
        std::lock_guard<std::mutex> guard(lock_);
        for (Reader& r : readers_) {
          if (r.ended) continue;
          long n = ::recv(r.sock.fd(), buf.data(), buf.size(), MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) r.ended = true;
          for (long i = 0; i < n && r.head.size() < 4; ++i) r.head.push_back(buf[static_cast<std::size_t>(i)]);
        }
      }
      std::this_thread::sleep_until(next);
    }
  }
  std::mutex lock_;
  std::vector<Reader> readers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> failed_{0};
  std::thread thread_;
};

// One whole GET_SOFTWARE_INFO read at full speed; its size.
std::size_t GetWhole(const Bytes& request) {
  Socket s = ConnectTcp({Loopback(1), kBasePort}, 5000);
  if (!s || !SendAll(s, request.data(), request.size())) return 0;
  SetIoTimeouts(s, 60000);
  std::vector<std::uint8_t> buf(1 << 20);
  std::size_t total = 0;
  for (long n; (n = ::recv(s.fd(), buf.data(), buf.size(), 0)) > 0;) total += static_cast<std::size_t>(n);
  return total;
}

// Eight SET_SOFTWARE_INFO requests at once, each of 4,096 names of 65,535 bytes of no product.
void LargeSets(const std::string& hash) {
  std::vector<std::thread> senders;
  for (int c = 0; c < 8; ++c)
    senders.emplace_back([&hash, c] {
      Socket s = ConnectTcp({Loopback(1), kBasePort}, 5000, Loopback(20 + c));
      ByteWriter head;
      head.u16(0x1023).str16("Administrator").str16(hash).u32(4096);
      if (!s || !SendAll(s, head.bytes().data(), head.bytes().size())) return;
      ByteWriter entry;
      entry.u8(1).str16(std::string(65535, static_cast<char>('a' + c))).u32(1).u32(1);
      for (int i = 0; i < 4096; ++i)
        if (!SendAll(s, entry.bytes().data(), entry.bytes().size())) return;
      std::uint8_t reply[4];
      ReceiveData(s, reply, sizeof reply, 60000);
    });
  for (auto& t : senders) t.join();
}

// How long a MACHINE_INFO from another address waits for its answer, in
// seconds; negative when none came within the limit.
double MachineInfoWait(double limit) {
  auto start = Clock::now();
  Socket s = ConnectTcp({Loopback(1), kBasePort}, 5000, Loopback(30));
  const std::uint8_t request[] = {0x08, 0x20, 0x07, 0x00, 'p', 'c', '0', '0', '0', '0', '1'};
  if (!s || !SendAll(s, request, sizeof request)) return -1;
  std::uint8_t head[2];
  if (ReceiveData(s, head, 2, static_cast<int>(limit * 1000)) != 2) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
  std::string server;
  std::size_t start = 0, highest = 0, gone = 0, afterSmall = 0, setsHighest = 0, setsStart = 0, table = 0;
  int served = 0, refused = 0;
  double infoWait = 0;
};

Figures Run(const std::string& binary, const fs::path& base, int machines, int products, int readers, unsigned run) {
  Figures f;
  f.server = binary;
  const std::string hash = *DesCrypt("bench", "JX");
  const Bytes request = GetRequest(hash);
  const fs::path work = base / ("server-" + std::to_string(::getpid()) + "-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(work);
  std::ofstream(work / "server.conf", std::ios::binary)
      << "LogPath=.\\log\r\nDatabasePath=" << (base / "db").string() << "\\\r\n";
  ServerProcess proc(binary, work.string());
  if (!proc.waitUntilUp(std::chrono::seconds(30))) {
    std::fprintf(stderr, "%s did not come up (see %s)\n", binary.c_str(), work.c_str());
    std::exit(1);
  }
  const pid_t pid = proc.pid();
  // Each run draws other software, so that every change is one for every server.
  LicenceDatabase changes(products, 99 + run);

  // 1. Readers of a changing table.
  f.table = GetWhole(request);
  f.start = Resident(pid);
  {
    Sampler sampler(pid);
    SlowReaders slow;
    for (int r = 0; r < readers; ++r) {
      changes.write(r % machines);
      slow.add(Loopback(2 + r / 64), request);
      slow.waitForAnswers(static_cast<std::size_t>(r + 1));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // they read on
    std::tie(f.served, f.refused) = slow.answers();
    f.highest = sampler.stop();
  }
  GetWhole(request);
  f.gone = Resident(pid);

  // 2. A large table, then a small one.
  fs::rename(base / "db", base / "db.large");
  fs::create_directories(base / "db");
  fs::copy_file(base / "db.large" / "pc00001", base / "db" / "pc00001");
  GetWhole(request);
  f.afterSmall = Resident(pid);
  fs::remove_all(base / "db");
  fs::rename(base / "db.large", base / "db");

  // 3. Eight large sets at once.
  f.setsStart = Resident(pid);
  {
    Sampler sampler(pid);
    LargeSets(hash);
    f.setsHighest = sampler.stop();
  }

  // 4. 256 readers of one table, and a request that needs a slot.
  {
    SlowReaders slow;
    for (int r = 0; r < 256; ++r) slow.add(Loopback(40 + r / 64), request);
    slow.waitForAnswers(256);
    f.infoWait = MachineInfoWait(10);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int machines = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int products = argc > 2 ? std::atoi(argv[2]) : 300;
  const int readers = argc > 3 ? std::atoi(argv[3]) : 64;
  const std::vector<std::string> servers = ServersToCompare(argc, argv, 4);
  ::signal(SIGPIPE, SIG_IGN);

  UseLoopbackNetwork(kBasePort);
  const fs::path base = LicenceBenchFolder("licencememory", machines, products);

  std::vector<Figures> all;
  for (const std::string& server : servers)
    all.push_back(Run(server, base, machines, products, readers, static_cast<unsigned>(all.size())));

  for (const Figures& f : all) {
    const double budget = 128 * 1048576.0;
    std::printf("%s (table %.1f MB):\n", f.server.c_str(), Mb(f.table));
    std::printf("  %d slow readers of a changing table: %d served, %d turned away; resident %.0f MB at the start, "
                "%.0f MB at the highest (growth %.2f of the budget of 128 MiB plus one table; aim: at most 1), "
                "%.0f MB once they had gone\n",
                readers, f.served, f.refused, Mb(f.start), Mb(f.highest),
                (Mb(f.highest) - Mb(f.start)) / ((budget + static_cast<double>(f.table)) / 1e6), Mb(f.gone));
    std::printf("  after the table shrank to one machine's: resident %.0f MB\n", Mb(f.afterSmall));
    std::printf("  eight sets of 4,096 names of 65,535 bytes at once: resident %.0f MB, at the highest %.0f MB\n",
                Mb(f.setsStart), Mb(f.setsHighest));
    if (f.infoWait >= 0)
      std::printf("  256 slow readers of one table: MACHINE_INFO from another address answered in %.3f s\n", f.infoWait);
    else
      std::printf("  256 slow readers of one table: MACHINE_INFO from another address not answered in 10 s\n");
  }
  fs::current_path("/");
  fs::remove_all(base);
  return 0;
}
