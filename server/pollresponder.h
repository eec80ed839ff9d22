// The poll responder on UDP 6502: answers the polls of consoles, programs
// and starting servers, marks a console going down, and follows up a
// console's poll (its name, its row in the system list, its report) on a
// thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "platform/socket.h"

namespace ostrel::server {

class PollResponder {
 public:
  // The responder binds net.serverPollPort unless told another port (tests
  // bind an ephemeral one and still answer servers at net.serverPollPort).
  PollResponder(const NetSettings& net, Resolver& resolver, int bindPort = -1)
      : net_(net), resolver_(resolver), bindPort_(bindPort < 0 ? net.serverPollPort : bindPort) {}
  ~PollResponder() { stop(); }
  // Binds the poll port and starts serving; false (errno set) when it cannot bind.
  bool start();
  void stop();
  std::uint16_t port() const { return LocalPort(sock_); }

 private:
  void HandlePollRequest();
  void handle(const Datagram& d);
  void followUpClientPolls(std::stop_token stop);
  void enqueueFollowUp(std::uint32_t addr);

  NetSettings net_;
  Resolver& resolver_;
  std::uint16_t bindPort_;
  Socket sock_;
  WakeFd wake_;
  std::thread thread_;
  // A console's poll is answered at once; the look-up of its name, the insert
  // and the GETSYSINFO run on a second thread so a slow DNS never delays an answer.
  std::jthread followUp_;
  std::mutex queueLock_;
  std::condition_variable_any queueChanged_;
  std::deque<std::uint32_t> queue_;
};

}  // namespace ostrel::server
