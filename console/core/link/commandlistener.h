// The console's command port: the server pushes notes, delivery reports,
// remote-install jobs and the backup command here, each on a connection of
// its own (see CommandReader for what each carries). Only the server the
// link follows may: a connection from any other address is closed before a
// byte is read, and when the link follows another server the connections of
// the one before are closed.
//
// One thread reads every connection from one epoll set, so a connection that
// waits costs no thread and cannot hold up another. Each connection has a
// budget from the moment it is read (the platform's TransferBudget: a grace,
// then time in proportion to the bytes at a minimum rate, with no more time
// in hand than the grace), so a peer that holds it without sending, sends
// too slowly, or stops near the end of a long command, loses it.
//
// What the commands hold in memory grows with the bytes that came, and all
// of them together stay within one budget: each connection can count on its
// share of it, and holds more only while no other needs it (see
// commandroom.h for who is cut when memory runs short).
//
// At most so many connections are read at once. A newcomer beyond them waits,
// accepted but not read, until a place is free, or until it shows its bytes
// and a connection that has stopped keeping up makes room for it; a
// connection that keeps up is never cut for a newcomer. When the waiting
// room is full too, a newcomer takes the place of one that has sent nothing,
// or is refused.
//
// A whole command is handed to the user-interface thread by value. A note
// comes with a ticket (noteticket.h), and its connection is closed in order
// only once the ticket says the note is committed to "PostData"; the other
// commands are closed in order as they are handed over. A command that is
// not taken (cut short, refused, cut to make room, a note not kept, or one
// the console had when it was killed) is closed with a reset, so that the
// server knows it was not delivered.
//
// What waits to be kept is bounded: while so many notes wait for their
// tickets, or the memory a connection needs is held by notes that wait, the
// port stops reading (the senders wait, and no time of theirs is counted),
// and goes on as the notes are kept. It never takes a note and drops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "console/core/link/commandreader.h"
#include "console/core/link/linkevents.h"
#include "console/core/link/serveraddress.h"
#include "platform/socket.h"

namespace ostrel {

struct CommandLimits {
  CommandCaps caps;
  PaceLimits pace;             // each connection's budget, from the moment it is read
  std::size_t maxConnections;  // read (or waiting to be kept) at once
  std::size_t maxWaiting;      // accepted beyond those, waiting for a place
  std::size_t maxKeeping;      // notes and reports handed over and waiting to be kept
  std::uint64_t memoryBudget;  // what all the commands being read may hold together
  int behindMs;                // further behind the minimum rate, a connection no longer keeps up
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
  // Stops, closes every connection and joins the thread. `last` runs once
  // nothing more is read or handed over, before the connections close: the
  // notes it keeps still close in order.
  void stop(const std::function<void()>& last = {});
  std::uint16_t port() const { return port_; }

  // What the connections being read cost, for tests of their bounds.
  struct Load {
    std::size_t open = 0;        // connections being read (or kept, or closing) and not yet closed
    std::size_t waiting = 0;     // accepted and waiting for a place
    std::size_t keeping = 0;     // notes and reports handed over whose tickets are not answered yet
    std::size_t held = 0;        // bytes of memory kept for their commands, notes waiting included
    std::size_t peak = 0;        // the most they have held at once
    std::uint64_t received = 0;  // bytes read since the start
  };
  Load load() const {
    return {open_.load(), waiting_.load(), keeping_.load(), held_.load(), peak_.load(), received_.load()};
  }

 private:
  class Loop;
  class Answers;

  const ServerAddress& server_;
  LinkEvents& events_;
  CommandLimits limits_;
  std::uint16_t port_ = 0;
  WakeFd wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> open_{0}, waiting_{0}, keeping_{0}, held_{0}, peak_{0};
  std::atomic<std::uint64_t> received_{0};
  std::shared_ptr<Answers> answers_;  // shared with the tickets, which may outlive the listener
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace ostrel
