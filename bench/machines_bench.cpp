// The machine database under load, through the server core's request
// listener on loopback:
//  (a) consoles on 127.1.x.y uploading 30 KB reports (GETSYSINFO) as fast as
//      they can, against writing the same file bytes to the same folder with
//      atomic replace in one plain loop;
//  (b) MACHINE_INFO for random machines among 10,000 stored files, against
//      GETVERSION on the same listener in the same run.
// Arguments: [consoles] [uploads] [stored files] [requests] [clients]
// (defaults 1000 5000 10000 20000 32).
//
// With "status" first: MACHINE_STATUS over a LAN of many machines, each with
// its 10 KB report stored, whose pings a scripted pinger answers after a
// round trip, or not at all for one machine in `silent` (which then costs the
// whole ping deadline). The datagrams of the pass go to loopback addresses.
//  one:     one requester, a few times: its time against one round trip;
//  crowd:   8 requesters from 8 addresses at once: the time until the last is
//           answered, and the pings spent;
//  leavers: 8 addresses that send MACHINE_STATUS and close at once: the pings
//           spent for them in the next 2 s, and a MACHINE_INFO meanwhile.
// Arguments: status [machines] [silent one in] [round trip us] [part] [rounds]
// (defaults 2000 10 1000 all 3).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/benchutil.h"
#include "bench/serverfolder.h"
#include "platform/atomicfile.h"
#include "platform/hostname.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "protocol/machinefile.h"
#include "protocol/machinereport.h"
#include "server/config.h"
#include "server/error.h"
#include "server/ping.h"
#include "server/reqserv.h"
#include "server/ready.h"
#include "server/syslist.h"
#include "testkit/tableresolver.h"

using namespace ostrel;
using namespace ostrel::server;
using ostrel::bench::Describe;
using ostrel::bench::LoadResult;
using ostrel::bench::RunLoad;
using ostrel::bench::RunSideBySide;

namespace {

constexpr std::size_t kReportSize = 30 * 1024;
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::string Name(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "pc%05d", i);
  return text;
}
// Console i speaks from 127.1.(i / 250).(i % 250 + 1).
std::uint32_t ConsoleAddress(int i) { return htonl(0x7F010000u | ((i / 250) << 8) | (i % 250 + 1)); }

// A report of 30 KB: two blocks, the second an empty software list.
Bytes Report() {
  Bytes hw(kReportSize - 8);
  for (std::size_t i = 0; i < hw.size(); ++i) hw[i] = static_cast<std::uint8_t>(i * 13 + 5);
  ByteWriter w;
  w.u16(2).u16(static_cast<std::uint16_t>(hw.size())).raw(hw).u16(2).u16(0);
  return w.take();
}

Socket ConnectFrom(std::uint32_t source, std::uint16_t port) {
  Socket s = ConnectTcp({kLoopback, port}, 5000, source);
  if (s) SetIoTimeouts(s, 10000);
  return s;
}

// Sends the request and reads until the server closes (the server closes
// first, so the clients' ports do not pile up in TIME_WAIT); false when
// anything fails.
bool Exchange(Socket s, const Bytes& request, std::size_t expectAtLeast) {
  if (!s || !SendAll(s, request.data(), request.size())) return false;
  std::size_t got = 0;
  std::uint8_t buf[65536];
  long n;
  while ((n = ::recv(s.fd(), buf, sizeof buf, 0)) > 0) got += static_cast<std::size_t>(n);
  return n == 0 && got >= expectAtLeast;
}

// The server core's request listener on a port of loopback, the server ready.
std::unique_ptr<RequestListener> StartListener(Resolver& resolver) {
  Ready().set();
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;
  auto listener = std::make_unique<RequestListener>(net, resolver, kServerRequests);
  if (listener->start() == RequestListener::StartError::None) return listener;
  std::fprintf(stderr, "machines_bench: cannot listen\n");
  return nullptr;
}

void Ratio(const char* what, double value) { std::printf("  ratio %s: %.2f\n", what, value); }

// ---- MACHINE_STATUS over a LAN --------------------------------------------------------

// Machine i of the LAN answers at 127.2.(i / 250).(i % 250 + 1).
std::uint32_t LanAddress(int i) { return htonl(0x7F020000u | ((i / 250) << 8) | (i % 250 + 1)); }

// Answers a ping after the round trip, or, for a silent machine, says no
// answer once the ping's deadline has passed.
class ScriptedPinger : public Pinger {
 public:
  ScriptedPinger(std::chrono::microseconds roundTrip, std::unordered_set<std::uint32_t> silent)
      : roundTrip_(roundTrip), silent_(std::move(silent)) {}
  bool available() override { return true; }
  std::uint16_t ping(std::uint32_t addr) override {
    ++pings;
    if (silent_.count(addr)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPingDeadlineMs));
      return PING_NO_ANSWER;
    }
    std::this_thread::sleep_for(roundTrip_);
    return SYS_UP_NO_CLIENT;
  }
  std::atomic<long> pings{0};

 private:
  std::chrono::microseconds roundTrip_;
  std::unordered_set<std::uint32_t> silent_;
};

struct StatusAnswer {
  double seconds = 0;
  int listed = -1;  // N of the reply; -1 when none came
};

// MACHINE_STATUS from the address, as a console asks it.
StatusAnswer AskStatus(std::uint16_t port, std::uint32_t source) {
  auto t0 = std::chrono::steady_clock::now();
  Socket s = ConnectTcp({kLoopback, port}, 5000, source);
  StatusAnswer answer;
  if (!s) return answer;
  SetIoTimeouts(s, 900'000);
  const std::uint8_t request[2] = {0x07, 0x20};
  if (!SendAll(s, request, 2)) return answer;
  Bytes reply;
  std::uint8_t buf[65536];
  for (long n; (n = ::recv(s.fd(), buf, sizeof buf, 0)) > 0;) reply.insert(reply.end(), buf, buf + n);
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (reply.size() >= 6 && LoadU16(reply.data()) == 0x2007) answer.listed = LoadU16(&reply[2]);
  return answer;
}

int StatusMain(int argc, char** argv) {
  const int machines = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int silentEvery = argc > 3 ? std::atoi(argv[3]) : 10;
  const std::chrono::microseconds roundTrip(argc > 4 ? std::atol(argv[4]) : 1000);
  const std::string part = argc > 5 ? argv[5] : "all";
  const int rounds = argc > 6 ? std::atoi(argv[6]) : 3;
  if (machines < 1 || machines > 250 * 250 || silentEvery < 1 || roundTrip.count() < 1 || rounds < 1) return 2;

  // The pass's datagrams go to a port of ours, never to a console's, where
  // they are counted.
  Socket sink = OpenUdp(0, false);
  setenv("OSTREL_CLIENT_POLL_PORT", std::to_string(LocalPort(sink)).c_str(), 1);
  std::atomic<long> datagrams{0};
  std::jthread counter([&](std::stop_token stop) {
    while (!stop.stop_requested())
      if (ReceiveCode(sink, 50).status == RecvStatus::Code) ++datagrams;
  });
  const std::filesystem::path dir = bench::InServerFolder("status");
  std::unordered_set<std::uint32_t> silent;
  for (int i = 0; i < machines; ++i) {
    MachineReport m = bench::TypicalMachine(i);
    m.hardware.ipAddress = Dotted(LanAddress(i));
    std::ofstream("db/" + m.hardware.systemName, std::ios::binary)
        << AsString(EncodeMachineFile(BuildReport(m)).value());
    SysList().InsertToSystemList(m.hardware.systemName, {LanAddress(i)}, SYS_UP_NO_CLIENT, "", "");
    if (i % silentEvery == silentEvery - 1) silent.insert(LanAddress(i));
  }
  ScriptedPinger pinger(roundTrip, silent);
  SetSystemPinger(&pinger);
  testkit::TableResolver resolver;
  std::unique_ptr<RequestListener> started = StartListener(resolver);
  if (!started) return 1;
  RequestListener& listener = *started;
  const std::uint16_t port = listener.port();
  const double rtt = std::chrono::duration<double>(roundTrip).count();
  std::printf("MACHINE_STATUS over %d machines (%zu silent), round trip %.3f ms, ping deadline %d ms\n", machines,
              silent.size(), rtt * 1000, kPingDeadlineMs);

  if (part == "all" || part == "one") {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      long before = pinger.pings;
      StatusAnswer a = AskStatus(port, ConsoleAddress(0));
      times.push_back(a.seconds);
      std::printf("  one requester, round %d: %.2f s = %.0f round trips, %d of %d listed, %ld pings\n", r + 1,
                  a.seconds, a.seconds / rtt, a.listed, machines, pinger.pings - before);
    }
    std::printf("  one requester, median: %.2f s = %.0f round trips\n", bench::Median(times),
                bench::Median(times) / rtt);
  }
  if (part == "all" || part == "crowd") {
    long before = pinger.pings, sent = datagrams;
    std::vector<StatusAnswer> answers(8);
    auto t0 = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> crowd;
      for (int k = 0; k < 8; ++k)
        crowd.emplace_back([&, k] { answers[static_cast<std::size_t>(k)] = AskStatus(port, ConsoleAddress(k + 1)); });
    }
    double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int answered = 0;
    for (const StatusAnswer& a : answers) answered += a.listed == machines ? 1 : 0;
    std::printf("  8 requesters at once: all answered in %.2f s, %d of 8 with every machine, %ld pings, %ld datagrams\n",
                all, answered, pinger.pings - before, datagrams - sent);
  }
  if (part == "all" || part == "leavers") {
    long before = pinger.pings, sent = datagrams;
    for (int k = 0; k < 8; ++k) {
      Socket s = ConnectTcp({kLoopback, port}, 5000, ConsoleAddress(k + 10));
      const std::uint8_t request[2] = {0x07, 0x20};
      if (s) SendAll(s, request, 2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Bytes ask{0x08, 0x20, 0x03, 0x00, 'p', 'c', '1'};
    auto t0 = std::chrono::steady_clock::now();
    bool info = Exchange(ConnectFrom(ConsoleAddress(20), port), ask, 2);
    double infoMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    std::printf("  8 requesters that close at once: within 2 s %ld pings and %ld datagrams spent on them, "
                "%d request slots held then; MACHINE_INFO meanwhile %s in %.1f ms\n",
                pinger.pings - before, datagrams - sent, listener.load().serving, info ? "answered" : "FAILED", infoMs);
  }
  listener.stop();
  SetSystemPinger(nullptr);
  bench::RemoveServerFolder(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "status") return StatusMain(argc, argv);
  const int consoles = argc > 1 ? std::atoi(argv[1]) : 1000;
  const long uploads = argc > 2 ? std::atol(argv[2]) : 5000;
  const int stored = argc > 3 ? std::atoi(argv[3]) : 10000;
  const long requests = argc > 4 ? std::atol(argv[4]) : 20000;
  const int clients = argc > 5 ? std::atoi(argv[5]) : 32;
  if (consoles < 1 || consoles > 250 * 250 || stored < 1) return 2;

  const std::filesystem::path dir = bench::InServerFolder("machines");

  testkit::TableResolver resolver;
  for (int i = 0; i < consoles; ++i) {
    resolver.names[ConsoleAddress(i)] = Name(i);
    SysList().InsertToSystemList(Name(i), {ConsoleAddress(i)}, SYS_UP_NO_CLIENT, "", "");
  }
  std::unique_ptr<RequestListener> started = StartListener(resolver);
  if (!started) return 1;
  RequestListener& listener = *started;
  const std::uint16_t port = listener.port();
  const Bytes report = Report();

  // (a) uploads against the plain loop.
  Bytes upload{0x02, 0x10};
  upload.insert(upload.end(), report.begin(), report.end());
  std::atomic<long> next{0};
  LoadResult up = RunLoad(clients, uploads, [&] {
    int i = static_cast<int>(next.fetch_add(1) % consoles);
    return Exchange(ConnectFrom(ConsoleAddress(i), port), upload, 0);
  });
  Bytes file{static_cast<std::uint8_t>(report.size()), static_cast<std::uint8_t>(report.size() >> 8)};
  file.insert(file.end(), report.begin(), report.end());
  const std::string fileText = AsString(file);
  auto t0 = std::chrono::steady_clock::now();
  for (long n = 0; n < uploads; ++n)
    ReplaceFileAtomically("db/" + Name(static_cast<int>(n % consoles)), fileText);
  double loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  bool storedRight = std::filesystem::file_size("db/" + Name(0)) == file.size();

  std::printf("(a) %d consoles uploading %zu-byte reports, %d concurrent\n", consoles, report.size(), clients);
  std::printf("  uploads:     %s%s\n", Describe(up).c_str(), storedRight ? "" : " (FILES WRONG)");
  std::printf("  plain loop:  %ld atomic replaces in %.2f s = %.0f/s\n", uploads, loopSeconds, uploads / loopSeconds);
  Ratio("uploads per second / loop writes per second", up.perSecond() / (uploads / loopSeconds));

  // (b) MACHINE_INFO among the stored files against GETVERSION.
  for (int i = consoles; i < stored; ++i) std::ofstream("db/" + Name(i), std::ios::binary) << fileText;
  std::vector<Bytes> asks;
  std::mt19937 random(12345);
  for (int k = 0; k < 4096; ++k) {
    std::string name = Name(static_cast<int>(random() % static_cast<unsigned>(stored)));
    Bytes ask{0x08, 0x20, static_cast<std::uint8_t>(name.size()), 0};
    ask.insert(ask.end(), name.begin(), name.end());
    asks.push_back(ask);
  }
  // Both request kinds come from the consoles' addresses, so neither runs
  // short of client ports; they take short rounds in turn, so that both meet
  // the same load of the machine.
  std::atomic<long> pick{0};
  auto kinds = RunSideBySide(clients, requests, 10,
                             {[&] {
                                long k = pick.fetch_add(1);
                                const Bytes& ask = asks[static_cast<std::size_t>(k) % asks.size()];
                                return Exchange(ConnectFrom(ConsoleAddress(static_cast<int>(k % consoles)), port), ask,
                                                2 + report.size());
                              },
                              [&] {
                                long k = pick.fetch_add(1);
                                return Exchange(ConnectFrom(ConsoleAddress(static_cast<int>(k % consoles)), port),
                                                Bytes{0x18, 0x10}, 2);
                              }});
  const LoadResult& info = kinds[0];
  const LoadResult& version = kinds[1];
  std::printf("(b) MACHINE_INFO for random machines among %d files, %d concurrent\n", stored, clients);
  std::printf("  MACHINE_INFO: %s\n", Describe(info).c_str());
  std::printf("  GETVERSION:   %s\n", Describe(version).c_str());
  Ratio("MACHINE_INFO / GETVERSION connections per second", info.perSecond() / version.perSecond());

  listener.stop();
  bench::RemoveServerFolder(dir);
  return 0;
}
