// The machine database under load, through the server core's request
// listener on loopback:
//  (a) consoles on 127.1.x.y uploading 30 KB reports (GETSYSINFO) as fast as
//      they can, against writing the same file bytes to the same folder with
//      atomic replace in one plain loop;
//  (b) MACHINE_INFO for random machines among 10,000 stored files, against
//      GETVERSION on the same listener in the same run.
// Arguments: [consoles] [uploads] [stored files] [requests] [clients]
// (defaults 1000 5000 10000 20000 32).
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
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/serverfolder.h"
#include "platform/atomicfile.h"
#include "platform/hostname.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/config.h"
#include "server/error.h"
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

void Ratio(const char* what, double value) { std::printf("  ratio %s: %.2f\n", what, value); }

}  // namespace

int main(int argc, char** argv) {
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
  Ready().set();
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;
  RequestListener listener(net, resolver, kServerRequests);
  if (listener.start() != RequestListener::StartError::None) {
    std::fprintf(stderr, "machines_bench: cannot listen\n");
    return 1;
  }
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
