// The link thread: its socket, its poll() loop and what each step asks for.
#include "console/core/link/serverlink.h"

#include <netdb.h>
#include <poll.h>

#include <cerrno>

#include "console/core/errorlog.h"
#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// The machine's own name must resolve for the server to file it under that
// name; a failure is worth a line in the log, but the link goes on.
void CheckOwnName() {
  // An empty name is logged with errno and the check stops there, but the link thread still goes
  // on to open its socket.
  std::string name = ComputerName();
  if (name.empty()) {
    WriteErrorLog("Socket Error! Unable to Gethostname!", errno);
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // The lookup only proves that the name resolves as IPv4; the result is freed at once and never
  // used.
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // For EAI_SYSTEM the real cause is in errno; for any other failure the getaddrinfo code itself
    // goes to the log.
    WriteErrorLog("Socket Error! Unable to get hostbyname!", rc == EAI_SYSTEM ? errno : rc);
    return;
  }
  ::freeaddrinfo(found);
}

// Turns the state's next deadline into a poll() timeout: -1 (wait without limit) with no deadline,
// and 0 once it has passed. Rounding up keeps poll() from waking just short of the deadline and
// spinning; 2.3 ms left gives 3.
int MillisecondsUntil(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

CServerLink::CServerLink(ServerAddress& address, LinkEvents& events, PollAnswerer& answerer)
    : address_(address), events_(events), answerer_(answerer) {}

void CServerLink::start(std::uint16_t port) {
  // The thread captures this, so the object must outlive it; the destructor's stop() joins the
  // thread.
  thread_ = std::thread([this, port] { run(port ? port : Net().clientPollPort); });
}

void CServerLink::stop() {
  // Calling stop() before start(), or a second time, does nothing. Otherwise the wake descriptor
  // ends the poll() wait, and the socket is closed only after the join, under the lock that
  // BroadcastPollCode takes.
  if (!thread_.joinable()) return;
  wake_.signal();
  thread_.join();
  std::lock_guard<std::mutex> guard(socketLock_);
  socket_.close();
}

void CServerLink::BroadcastPollCode(std::uint16_t code) {
  std::lock_guard<std::mutex> guard(socketLock_);
  // Before open() succeeds and after stop(), the socket is empty and nothing is sent.
  if (!socket_) return;
  Endpoint to{NetOrder(Net().broadcastAddr), Net().serverPollPort};
  if (!SendCode(socket_, to, code)) WriteErrorLog("Socket Error! Unable to send!", errno);
}

bool CServerLink::open(std::uint16_t port) {
  OpenStage stage{};
  Socket s = OpenUdp(port, true, &stage);
  if (!s) {
    // The strings are indexed by the stage's numeric value, so their order must follow
    // OpenStage's.
    static constexpr const char* kWhy[] = {"Socket Error! Unable to Create Socket!", "Socket Error! Unable to bind!",
                                           "Socket Error! Unable to setsockopt!"};
    WriteErrorLog(kWhy[static_cast<int>(stage)], errno);
    return false;
  }
  // The socket is published under the lock because BroadcastPollCode may read it from other
  // threads.
  std::lock_guard<std::mutex> guard(socketLock_);
  socket_ = std::move(s);
  return true;
}

void CServerLink::run(std::uint16_t port) {
  CheckOwnName();
  if (!open(port)) return;
  apply(state_.start(Clock::now()));
  for (;;) {
    pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    // EINTR is not treated as a failure; the loop falls through to onTime.
    int n = ::poll(fds, 2, MillisecondsUntil(state_.nextDeadline()));
    if (n < 0 && errno != EINTR) {
      WriteErrorLog("Socket Error! Unable to receive!", errno);
      return;
    }
    // The wake descriptor is checked first, so a stop ends the thread even when a datagram is
    // waiting.
    if (fds[1].revents & POLLIN) return;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      // Only whole two-byte datagrams are codes; anything else is passed over.
      Datagram d = ReceiveCode(socket_, 0);
      if (d.status == RecvStatus::Code) apply(state_.onDatagram(d.code, d.from, Clock::now()));
    }
    // onTime runs on every pass, whether poll() returned for a timeout, a datagram or EINTR, so an
    // expired deadline is never missed.
    apply(state_.onTime(Clock::now()));
  }
}

void CServerLink::apply(const LinkActions& actions) {
  // The address is published on every apply and before the other actions. ServerAddress::set
  // signals its watcher only when the address really differs.
  address_.set(state_.server().addr, state_.connected());
  if (actions.newServer) WriteErrorLog("Server address changed to " + Dotted(*actions.newServer), 0);
  if (actions.forgetLogin) events_.ForgetLogin();
  if (actions.tray) events_.TrayLookChanged(*actions.tray);
  if (actions.broadcastPoll) BroadcastPollCode(CLIENT_POLL);
  if (actions.answer) answerer_.answer(*actions.answer, state_.server().addr);
}

}  // namespace ostrel
