// One note with a 1 MiB body relayed to 20 recipients, all fake consoles on
// 127.0.0.x, through the server core's request listener on loopback. The
// relay pauses 100 ms before each delivery and 200 ms before the
// acknowledgement, so 2.2 s is the floor; the figure is the total time from
// the sender's connect to the acknowledgement's arrival, as a ratio of that
// floor. Arguments: [rounds] (default 5).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/hostname.h"
#include "platform/socket.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"
#include "server/error.h"
#include "server/msgprcs.h"
#include "server/reqserv.h"
#include "server/ready.h"
#include "server/syslist.h"
#include "testkit/fakeconsoles.h"

using namespace ostrel;
using namespace ostrel::server;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecipients = 20;
constexpr std::size_t kBodySize = 1 << 20;
const char* const kSenderAddress = "127.0.0.10";
constexpr double kFloorMs = kRecipients * kDeliveryPauseMs + kAckPauseMs;

std::string Numbered(const char* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}
std::string RecipientAddress(int i) { return Numbered("127.0.0.%d", 11 + i); }
std::string RecipientName(int i) { return Numbered("r%d", i); }

Bytes NoteToAll() {
  NoteRecipients to;
  for (int i = 0; i < kRecipients; ++i) to.To += RecipientName(i) + ";";
  Bytes body(kBodySize);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 31 + 7);
  NoteRecord record;
  return *BuildNoteMessage(MESSAGE, 1, *WriteNoteHeader("sender", to), *WriteNoteRecord(record), body);
}

// One relay: milliseconds from connect to the acknowledgement, or -1.
double RelayOnce(std::uint16_t serverPort, const Bytes& note) {
  std::vector<std::string> addresses{kSenderAddress};
  for (int i = 0; i < kRecipients; ++i) addresses.push_back(RecipientAddress(i));
  testkit::FakeConsoles consoles(addresses);
  if (!consoles.ok()) return -1;
  Relay().commandPort = consoles.port();

  auto start = Clock::now();
  Socket s = ConnectTcp({*ParseDotted("127.0.0.1"), serverPort}, 5000);
  if (!s || !SendAll(s, note.data(), note.size())) return -1;
  ::shutdown(s.fd(), SHUT_WR);
  if (consoles.received(kSenderAddress, 1, 30000).size() != 1) return -1;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  for (int i = 0; i < kRecipients; ++i) {
    auto got = consoles.received(RecipientAddress(i), 1, 5000);
    if (got.size() != 1 || got[0].size() < kBodySize) return -1;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/ostrel-relay-bench-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  const std::pair<Log, const char*> logs[] = {
      {Log::Error, "error.log"}, {Log::Client, "client.log"}, {Log::Server, "server.log"}, {Log::Msg, "msg.log"}};
  for (auto [log, name] : logs) SetLogStream(log, std::fopen(name, "a"));

  SysList().InsertToSystemList("sender", {*ParseDotted(kSenderAddress)}, SYS_CLIENT_RUNNING, "", "");
  for (int i = 0; i < kRecipients; ++i)
    SysList().InsertToSystemList(RecipientName(i), {*ParseDotted(RecipientAddress(i))}, SYS_CLIENT_RUNNING, "", "");
  Ready().set();
  NetSettings net = NetSettings::Defaults();
  net.serverRequestPort = 0;  // loopback, any free port
  SystemResolver resolver;
  RequestListener listener(net, resolver, kServerRequests);
  if (listener.start() != RequestListener::StartError::None) {
    std::fprintf(stderr, "relay_bench: cannot listen\n");
    return 1;
  }

  Bytes note = NoteToAll();
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    double ms = RelayOnce(listener.port(), note);
    if (ms < 0) {
      std::fprintf(stderr, "relay_bench: round %d failed (see %s/error.log)\n", r + 1, dir.c_str());
      return 1;
    }
    times.push_back(ms);
  }
  listener.stop();
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::printf("note of %zu bytes to %d recipients, %d rounds: median %.0f ms, best %.0f ms, worst %.0f ms\n",
              kBodySize, kRecipients, rounds, median, times.front(), times.back());
  std::printf("specified pauses alone: %.0f ms; ratio (median / pauses) %.3f; relay's own work %.0f ms (%.1f ms per recipient)\n",
              kFloorMs, median / kFloorMs, median - kFloorMs, (median - kFloorMs) / kRecipients);
  for (auto [log, name] : logs) CloseLogStream(log);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
