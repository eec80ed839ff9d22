// The console's command port: the server pushes notes, delivery reports,
// remote-install jobs and the backup command here, each on a connection of
// its own. Only the current server may: a connection from any other address
// is closed before a byte is read. Each command is read whole on a thread of
// its own and handed to the user-interface thread by value.
//
//   MESSAGE           u32 id, u32 H, u32 C, u32 D, then H + C + D bytes
//   MESSAGE_ACK       u32 N, then N bytes of delivery report
//   COPY_EXECUTE_APP  u32 N, then N bytes of remote-install job
//   START_BACKUP      nothing
//
// Every size is checked against its cap, in 64 bits, before anything is
// allocated; a connection that goes quiet for the idle time is dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "console/core/linkevents.h"
#include "console/core/serveraddress.h"
#include "platform/socket.h"

namespace ostrel {

struct CommandLimits {
  std::uint64_t maxNoteBody;      // D
  std::uint32_t maxReceipt;       // MESSAGE_ACK's N
  std::uint32_t maxInstallJob;    // COPY_EXECUTE_APP's N (the job is read with 16-bit bounds)
  int idleTimeoutMs;
  std::size_t maxConnections;     // served at once; more wait in the listen queue
  static CommandLimits Defaults();
};

// Serves one accepted connection from the server: reads the command whole,
// drains what follows and hands it on; the caller closes. Exposed for tests.
void ServeCommand(const Socket& sock, const CommandLimits& limits, LinkEvents& events);

class CommandListener {
 public:
  CommandListener(const ServerAddress& server, LinkEvents& events, CommandLimits limits = CommandLimits::Defaults());
  ~CommandListener() { stop(); }
  CommandListener(const CommandListener&) = delete;
  CommandListener& operator=(const CommandListener&) = delete;

  // Listens on the port (0: the command port of the network settings) and
  // starts accepting. False, with one error-log line, when it cannot listen.
  bool start(std::uint16_t port = 0);
  // Stops accepting, ends the connections being served and joins every thread.
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  struct Connection {
    std::thread thread;
    int fd = -1;
    bool done = false;
  };
  void acceptLoop();
  bool acceptOne();
  void serve(Socket sock);
  void reapFinished();

  const ServerAddress& server_;
  LinkEvents& events_;
  CommandLimits limits_;
  Socket listen_;
  WakeFd wake_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::list<Connection> connections_;
  std::size_t active_ = 0;
};

}  // namespace ostrel
