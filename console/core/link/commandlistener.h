// The console's command port: the server pushes notes, delivery reports,
// remote-install jobs and the backup command here, each on a connection of
// its own (see CommandReader for what each carries). Only the server the
// link follows may: a connection from any other address is closed before a
// byte is read, and when the link follows another server the connections of
// the one before are closed.
//
// One thread reads every connection from one epoll set, so a connection that
// waits costs no thread and cannot hold up another. Each connection has a
// budget from its accept on (the platform's TransferBudget: a grace, then
// time in proportion to the bytes at a minimum rate), so a peer that holds it
// without sending, or sends too slowly, loses it; what a connection holds in
// memory grows with the bytes that came. When as many connections are open
// as allowed, the one that has sent the least makes room for the newcomer.
// A whole command is handed to the user-interface thread by value.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "console/core/link/commandreader.h"
#include "console/core/link/linkevents.h"
#include "console/core/link/serveraddress.h"
#include "platform/socket.h"

namespace ostrel {

struct CommandLimits {
  CommandCaps caps;
  PaceLimits pace;             // each connection's budget, from its accept on
  std::size_t maxConnections;  // open at once
  static CommandLimits Defaults();
};

class CommandListener {
 public:
  CommandListener(const ServerAddress& server, LinkEvents& events, CommandLimits limits = CommandLimits::Defaults());
  ~CommandListener();
  CommandListener(const CommandListener&) = delete;
  CommandListener& operator=(const CommandListener&) = delete;

  // Listens on the port (0: the command port of the network settings) and
  // starts reading. False, with one error-log line, when it cannot listen.
  bool start(std::uint16_t port = 0);
  // Stops, closes every connection and joins the thread.
  void stop();
  std::uint16_t port() const { return port_; }

  // What the connections being read cost, for tests of their bounds.
  struct Load {
    std::size_t open = 0;        // connections accepted and not yet closed
    std::size_t held = 0;        // bytes of memory kept for their commands
    std::uint64_t received = 0;  // bytes read since the start
  };
  Load load() const { return {open_.load(), held_.load(), received_.load()}; }

 private:
  class Loop;

  const ServerAddress& server_;
  LinkEvents& events_;
  CommandLimits limits_;
  std::uint16_t port_ = 0;
  WakeFd wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> open_{0}, held_{0};
  std::atomic<std::uint64_t> received_{0};
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace ostrel
