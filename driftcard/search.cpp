// FindOstrelServer: the broadcast search for a running server. One socket and
// one loop on the caller's thread: API_POLL ten times one second apart, and
// in between wait for the first 2-byte API_POLL_REPLY. Every wait is bounded
// by the next poll or by the 11-second deadline, so the search always ends
// by itself.
#include <chrono>

#include "driftcard.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "protocol/codes.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstPollDelay{10};
constexpr milliseconds kPollInterval{1000};
constexpr int kPolls = 10;
constexpr milliseconds kGiveUpAfter{11000};

// Milliseconds until t, rounded up so that a wait never ends just short of it.
int MsUntil(Clock::time_point t) {
  auto left = std::chrono::ceil<milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

struct Search {
  ostrel::Socket socket;
  ostrel::Endpoint pollTo;
  Clock::time_point deadline;
  Clock::time_point nextPoll;
  int pollsLeft = kPolls;

  // Sends the poll that is due; a failed send ends the polling, not the wait.
  void pollIfDue() {
    if (pollsLeft == 0 || Clock::now() < nextPoll) return;
    if (ostrel::SendCode(socket, pollTo, ostrel::API_POLL)) {
      --pollsLeft;
      nextPoll += kPollInterval;
    } else {
      pollsLeft = 0;
    }
  }

  Clock::time_point waitUntil() const { return pollsLeft > 0 && nextPoll < deadline ? nextPoll : deadline; }

  // Runs until a server replies or the deadline passes.
  bool run(std::uint32_t& server) {
    while (Clock::now() < deadline) {
      pollIfDue();
      ostrel::Datagram d = ostrel::ReceiveCode(socket, MsUntil(waitUntil()));
      if (d.status == ostrel::RecvStatus::Code && d.code == ostrel::API_POLL_REPLY) {
        server = d.from.addr;
        return true;
      }
    }
    return false;
  }
};

}  // namespace

extern "C" int FindOstrelServer(uint32_t* serverAddress) {
  ostrel::OpenStage stage = ostrel::OpenStage::Socket;
  Search search;
  search.socket = ostrel::OpenUdp(0, true, &stage);
  if (!search.socket) return stage == ostrel::OpenStage::Bind ? -2 : -1;
  const ostrel::NetSettings& net = ostrel::Net();
  search.pollTo = {ostrel::NetOrder(net.broadcastAddr), net.serverPollPort};
  Clock::time_point start = Clock::now();
  search.deadline = start + kGiveUpAfter;
  search.nextPoll = start + kFirstPollDelay;

  std::uint32_t server = 0;
  bool found = search.run(server);
  if (serverAddress) *serverAddress = found ? server : 0;
  return found ? 0 : 1;
}
