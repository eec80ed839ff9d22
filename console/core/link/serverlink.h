// The server link: one thread that owns the console's UDP socket on the
// client poll port, finds the server by broadcast and follows its heartbeat
// (the state machine of linkstate.h, its two timers being deadlines of the
// thread's own poll() loop), hands accepted upload polls to the poll
// answerer and the tray's looks to the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

#include "console/core/link/linkevents.h"
#include "console/core/link/linkstate.h"
#include "console/core/link/pollanswer.h"
#include "console/core/link/serveraddress.h"
#include "platform/socket.h"

namespace ostrel {

class CServerLink {
 public:
  CServerLink(ServerAddress& address, LinkEvents& events, PollAnswerer& answerer);
  ~CServerLink() { stop(); }
  CServerLink(const CServerLink&) = delete;
  CServerLink& operator=(const CServerLink&) = delete;

  // Starts the link thread. `port` 0: the client poll port of the network settings.
  void start(std::uint16_t port = 0);
  // Wakes the thread and joins it; the socket is closed.
  void stop();

  // One datagram with the code to the server poll port of the broadcast
  // address, on the link's socket; nothing while the socket does not exist.
  void BroadcastPollCode(std::uint16_t code);

 private:
  void run(std::uint16_t port);
  bool open(std::uint16_t port);
  void apply(const LinkActions& actions);

  ServerAddress& address_;
  LinkEvents& events_;
  PollAnswerer& answerer_;
  ServerLinkState state_;
  WakeFd wake_;
  std::mutex socketLock_;
  Socket socket_;
  std::thread thread_;
};

}  // namespace ostrel
