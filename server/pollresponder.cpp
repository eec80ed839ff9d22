// Poll responder: the answers to polls and the follow-up of a console's poll.
#include "server/pollresponder.h"

#include <cerrno>

#include "platform/clock.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "server/broadcast.h"
#include "server/error.h"
#include "server/ready.h"
#include "server/syslist.h"

namespace ostrel::server {

bool PollResponder::start() {
  // Stopping wakes the responder through this descriptor.
  if (!wake_.ok()) return false;
  sock_ = OpenUdp(bindPort_, false);
  if (!sock_) return false;
  thread_ = std::thread([this] { HandlePollRequest(); });
  followUp_ = std::jthread([this](std::stop_token stop) { followUpClientPolls(stop); });
  return true;
}

void PollResponder::stop() {
  if (thread_.joinable()) {
    wake_.signal();
    thread_.join();
  }
  if (followUp_.joinable()) {
    followUp_.request_stop();
    queueChanged_.notify_all();
    followUp_.join();
  }
  sock_.close();
}

void PollResponder::HandlePollRequest() {
  for (;;) {
    Datagram d = ReceiveCode(sock_, -1, &wake_);
    switch (d.status) {
      case RecvStatus::Woken: return;
      case RecvStatus::Code: handle(d); break;
      case RecvStatus::WrongSize:
        // Shorter than a code: not a message. Longer: not one either, and
        // the record says so rather than blame the receive.
        if (d.size > 2) {
          REPORT_ERROR(SEV_WARNING, "Datagram longer than a message code", Dotted(d.from.addr), 0);
        }
        break;
      case RecvStatus::Error:
        REPORT_ERROR(SEV_WARNING, "Recvfrom failed", Dotted(d.from.addr), errno);
        break;
      case RecvStatus::TimedOut: break;
    }
  }
}

void PollResponder::handle(const Datagram& d) {
  std::string from = Dotted(d.from.addr);
  switch (d.code) {
    case CLIENT_POLL:
      if (!Ready().isSet()) return;
      SendCode(sock_, d.from, SERVER_REPLY);
      PeerLogPrintf(Log::Client, from, "Client: %s: Polled for server. REPLIED. Time: %s", from.c_str(),
                    CtimeText().c_str());
      enqueueFollowUp(d.from.addr);
      return;
    case CLIENT_DOWN: {
      if (!Ready().isSet()) return;
      auto name = SysList().GetSystemNameByIP(d.from.addr);
      PeerLogPrintf(Log::Client, from, "Client going down. SystemName = %s\n",
                    name ? LoggedName(*name).c_str() : "(null)");
      SysList().ModifySystemState(d.from.addr, SYS_UP_NO_CLIENT);
      return;
    }
    case API_POLL:
      if (!Ready().isSet()) return;
      SendCode(sock_, d.from, API_POLL_REPLY);
      PeerLogPrintf(Log::Client, from, "Client: %s: Polled for server. REPLIED. Time: %s", from.c_str(),
                    CtimeText().c_str());
      return;
    case SERVER_POLL:
      // Answered at any time, to the poll port of the starting server.
      SendCode(sock_, {d.from.addr, net_.serverPollPort}, SERVER_REPLY);
      PeerLogPrintf(Log::Server, from, "Server: %s: Polled for server. REPLIED. Time: %s", from.c_str(),
                    CtimeText().c_str());
      return;
    default:
      REPORT_ERROR(SEV_WARNING, "Invalid REQUEST received", from, errno);
  }
}

void PollResponder::enqueueFollowUp(std::uint32_t addr) {
  constexpr std::size_t kMaxQueued = 1024;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    // A console polls again in 10 s; a flood must not grow the queue without end.
    if (queue_.size() >= kMaxQueued) return;
    queue_.push_back(addr);
  }
  queueChanged_.notify_one();
}

// The thread's own token: followUp_ may not be assigned yet when it starts.
void PollResponder::followUpClientPolls(std::stop_token stop) {
  for (;;) {
    std::uint32_t addr;
    {
      std::unique_lock<std::mutex> guard(queueLock_);
      if (!queueChanged_.wait(guard, stop, [this] { return !queue_.empty(); })) return;
      addr = queue_.front();
      queue_.pop_front();
    }
    std::optional<HostEntry> host = resolver_.reverse(addr);
    if (!host) {
      REPORT_ERROR(SEV_WARNING, "Error getting host entry for", Dotted(addr), 0);
      continue;
    }
    SysList().InsertToSystemList(ShortHostName(host->name), host->addresses, SYS_CLIENT_RUNNING, "", "",
                                 Addresses::Replace);
    SendBroadcastMessage(GETSYSINFO, net_.clientPollPort, HostOrder(addr));
  }
}
}  // namespace ostrel::server
