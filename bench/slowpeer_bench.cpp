// GETVERSION from 127.0.0.1 against the real server while 256 connections
// trickle one byte every few seconds into requests that want more: first
// from one address (127.0.0.2), then from 64 (127.0.0.10 to 127.0.0.73, four
// each). Each trickling peer sends a request code at once, then its request's
// next bytes one at a time; when the server closes on it, it connects again a
// second later. Rate, p99 and failures of GETVERSION are set against the same
// clients with no trickle, in one run of the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "platform/socket.h"

using namespace ostrel;
using namespace ostrel::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kBasePort = 26561;

// The requests the peers trickle: a code, then bytes that announce more to
// come (a long name, user name, report part or note body).
const std::vector<std::vector<std::uint8_t>> kRequests = {
    {0x08, 0x20, 0xFF, 0x00},                          // MACHINE_INFO, a 255-byte name
    {0x24, 0x10, 0xFF, 0x00},                          // AUTHENTICATE, a 255-byte user name
    {0x23, 0x10, 0xFF, 0x00},                          // SET_SOFTWARE_INFO, the same
    {0x02, 0x10, 0x02, 0x00, 0xFF, 0xFF},              // GETSYSINFO, a 65535-byte part
    {0x05, 0x10, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00},  // MESSAGE, a 1 MiB body
    {},                                                // nothing at all
};

// The trickling peers, run by one thread.
class Trickle {
 public:
  Trickle(std::vector<std::uint32_t> sources, std::uint16_t port, std::chrono::milliseconds period)
      : port_(port), period_(period) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      Peer& p = peers_.emplace_back();
      p.source = sources[i];
      p.request = kRequests[i % kRequests.size()];
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Trickle() {
    stop_ = true;
    thread_.join();
  }
  long connections() const { return connections_; }
  long closedByServer() const { return closed_; }

 private:
  struct Peer {
    std::uint32_t source;
    std::vector<std::uint8_t> request;
    Socket sock;
    std::size_t sent = 0;
    Clock::time_point next{};
  };

  void connect(Peer& p, Clock::time_point now) {
    p.sock = ConnectTcp({htonl(INADDR_LOOPBACK), port_}, 5000, p.source);
    p.sent = 0;
    p.next = now + period_;
    if (!p.sock) {
      p.next = now + std::chrono::seconds(1);
      return;
    }
    ++connections_;
    std::size_t first = std::min<std::size_t>(2, p.request.size());
    if (first) ::send(p.sock.fd(), p.request.data(), first, MSG_NOSIGNAL);
    p.sent = first;
  }

  // True when the server has closed the connection.
  static bool Closed(const Socket& s) {
    pollfd q{s.fd(), POLLIN, 0};
    if (::poll(&q, 1, 0) != 1) return false;
    std::uint8_t b;
    return ::recv(s.fd(), &b, 1, MSG_DONTWAIT) <= 0;
  }

  void run() {
    while (!stop_) {
      auto now = Clock::now();
      for (Peer& p : peers_) {
        if (p.sock && Closed(p.sock)) {
          ++closed_;
          p.sock.close();
          p.next = now + std::chrono::seconds(1);
        }
        if (now < p.next) continue;
        if (!p.sock) {
          connect(p, now);
          continue;
        }
        std::uint8_t byte = p.sent < p.request.size() ? p.request[p.sent] : 'x';
        if (!p.request.empty()) ::send(p.sock.fd(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ++p.sent;
        p.next = now + period_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::uint16_t port_;
  std::chrono::milliseconds period_;
  std::vector<Peer> peers_;
  std::atomic<bool> stop_{false};
  std::atomic<long> connections_{0}, closed_{0};
  std::thread thread_;
};

std::uint32_t Loopback(int last) { return htonl(0x7F000000u | static_cast<std::uint32_t>(last)); }

struct Phase {
  const char* name;
  std::vector<std::uint32_t> sources;
};

}  // namespace

int main(int argc, char** argv) {
  int clients = argc > 1 ? std::atoi(argv[1]) : 16;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 15;
  int periodMs = argc > 3 ? std::atoi(argv[3]) : 2000;
  UseLoopbackNetwork(kBasePort);
  std::string workdir = std::filesystem::temp_directory_path() / ("ostrel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(workdir);

  std::vector<Phase> phases(2);
  phases[0].name = "256 from one address";
  phases[1].name = "256 from 64 addresses";
  for (int i = 0; i < 256; ++i) {
    phases[0].sources.push_back(Loopback(2));
    phases[1].sources.push_back(Loopback(10 + i % 64));
  }
  auto ask = [] { return AskVersion(kBasePort); };
  auto window = std::chrono::seconds(seconds);

  ServerProcess proc(ProgramBeside(argv[0], "server/ostrel-server"), workdir);
  if (!proc.waitUntilUp(std::chrono::seconds(15))) {
    std::fprintf(stderr, "the server did not come up (see %s)\n", workdir.c_str());
    return 1;
  }
  std::printf("GETVERSION from 127.0.0.1, %d clients for %d s each; trickling peers send a byte every %d ms\n",
              clients, seconds, periodMs);
  LoadResult quiet = RunLoadFor(clients, window, ask);
  std::printf("  no trickle:            %s\n", Describe(quiet).c_str());
  int failed = quiet.failures > 0;
  for (const Phase& phase : phases) {
    LoadResult loaded;
    long made, cut;
    {
      Trickle trickle(phase.sources, kBasePort, std::chrono::milliseconds(periodMs));
      std::this_thread::sleep_for(std::chrono::seconds(2));  // let them take what they can
      loaded = RunLoadFor(clients, window, ask);
      made = trickle.connections();
      cut = trickle.closedByServer();
    }
    std::printf("  %s: %s\n", phase.name, Describe(loaded).c_str());
    std::printf("    %.2f of the rate, p99 %.2fx; trickling connections made %ld, closed by the server %ld\n",
                loaded.perSecond() / quiet.perSecond(), loaded.p99ms / quiet.p99ms, made, cut);
    failed |= loaded.failures > 0 || loaded.perSecond() < 0.8 * quiet.perSecond();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the server lets the last of them go
  }
  std::filesystem::remove_all(workdir);
  return failed;
}
