// The server's two network services: the poll responder on UDP 6502 and the
// request listener on TCP 6501, which waits for each connection's request
// code itself and hands the request to a dispatcher thread of its own, and
// the dispatch table that says how each request code is served.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "platform/socket.h"

namespace ostrel::server {

// One accepted connection, owned by its dispatcher thread.
struct Connection {
  Socket sock;
  std::uint32_t peer = 0;  // network byte order
  std::string peerText;    // dotted
  std::stop_token stop;
  Resolver* resolver = nullptr;
  // How long the peer may still keep this request waiting; every read and
  // send spends it, so a request lasts no longer than what it carries needs.
  mutable TransferBudget budget;

  // Reads exactly n bytes; false on a short read, a close or a time-out.
  bool read(void* buf, std::size_t n) const;
  bool readU16(std::uint16_t& v) const;
  bool readU32(std::uint32_t& v) const;
  bool send(const void* buf, std::size_t n) const { return SendAll(sock, buf, n, budget); }
};

// The ResultReply [code][result]: 4 bytes sent, or 0 after a failed send.
int SendErrorCodeToClient(const Connection& conn, std::uint16_t code, std::uint16_t result);

using RequestHandler = void (*)(Connection& conn);

struct RequestRoute {
  std::uint16_t code;
  const char* clientLogLine;  // with one %s for the peer; null: nothing logged
  bool waitsForReady;
  RequestHandler handler;  // null: closed at once, nothing read or answered
  // Needs nothing more from the peer and no store: once the server is ready
  // the listener answers it itself, so it never waits for a request slot.
  bool answeredByListener = false;
};

// The route of a code; null for a code the server does not know.
const RequestRoute* FindRoute(std::uint16_t code);
// Serves one connection whose request code has been read, and shuts it down.
void PerformActionOnRequest(Connection& conn, std::uint16_t code);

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

// What the request listener lets peers have. A peer that holds a connection
// without sending loses it within its request's budget, and no one address
// can hold more than its share of the connections.
struct ListenerLimits {
  PaceLimits pace;           // each request's budget, from the accept on
  int maxServed = 256;       // requests served at once, one thread each
  int maxOpen = 512;         // accepted connections in all, waiting ones included
  int maxPerAddress = 64;    // of those, from one peer address
};

class RequestListener {
 public:
  // Accepted sockets inherit these from the listening one: a bound on any
  // blocking call that is made on them outside the request's budget.
  static constexpr int kIoTimeoutMs = 60'000;

  RequestListener(const NetSettings& net, Resolver& resolver, ListenerLimits limits = {})
      : net_(net), resolver_(resolver), limits_(limits) {}
  ~RequestListener() { stop(); }
  enum class StartError { None, Socket, Bind, Listen, Option };
  StartError start();
  void stop();
  std::uint16_t port() const { return LocalPort(listen_); }
  // Accepted and not yet closed.
  int activeConnections() const;

 private:
  // A connection whose request code has not all come yet; the listener
  // thread waits for it without giving it a thread of its own.
  struct Arriving {
    std::shared_ptr<Connection> conn;
    std::uint8_t code[2] = {};
    std::size_t have = 0;
    std::chrono::steady_clock::time_point accepted, deadline;
  };
  struct Pending {
    std::shared_ptr<Connection> conn;
    std::uint16_t code;
  };

  void HandleRequest();
  bool pollOnce(std::vector<Arriving>& arriving);
  void acceptWaiting(std::vector<Arriving>& arriving);
  bool readCode(Arriving& a);
  void dispatch(std::shared_ptr<Connection> conn, std::uint16_t code);
  void refuse(const Arriving& a, const char* message, int error);
  void release(const Connection& conn);
  void releaseLocked(const Connection& conn);
  void worker();

  NetSettings net_;
  Resolver& resolver_;
  ListenerLimits limits_;
  Socket listen_;
  WakeFd wake_;
  std::thread thread_;
  std::stop_source stopSource_;
  // Requests are served by threads that wait a while for the next one
  // instead of ending, which saves starting a thread per request under load.
  mutable std::mutex lock_;
  std::condition_variable changed_;  // a connection ended or a thread left
  std::condition_variable work_;     // a connection waits for its thread
  std::deque<Pending> pending_;
  int open_ = 0;     // accepted and not yet closed
  std::unordered_map<std::uint32_t, int> perAddress_;
  int threads_ = 0;  // dispatcher threads alive
  int idle_ = 0;     // of those, waiting for a connection
  bool stopping_ = false;
  std::set<int> servedFds_;  // being served by a thread: shut down on stop
};

}  // namespace ostrel::server
