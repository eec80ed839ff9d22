// The request listener on TCP 6501: an engine of threads on one epoll set
// that accepts connections, reads each one's request code, hands it to the
// dispatch it was given, and sends the later replies its requests leave. It
// knows no request. It holds the caps on what peers may take (connections,
// request slots, reply memory) and, when one is all held, cuts what an
// address that holds more keeps for a newcomer: it measures and cuts,
// AddressShares (addressshares.h) decides whose.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "server/addressshares.h"
#include "server/connection.h"

namespace ostrel::server {

// What the request listener lets peers have. A peer that holds a connection
// without sending loses it within its request's budget, and no one address
// can hold more than its share of the connections. When the connections,
// the request slots or the reply memory are all held, a newcomer from an
// address that holds less takes the place of what the address that holds
// most keeps furthest behind (see AddressShares).
struct ListenerLimits {
  PaceLimits pace;           // each request's budget, from the accept on
  int maxServed = 256;       // requests served at once, one thread each
  int maxOpen = 512;         // accepted connections in all, waiting ones included
  int maxPerAddress = 64;    // of those, from one peer address
  // The memory later replies in flight may hold, each shared body counted
  // once, by all the memory it holds. Replies of the one table all readers
  // share cost nothing more; a reader who would hold yet another table past
  // this takes the room of readers of an address that holds as much as its
  // own would, or is turned away. One body always fits.
  std::uint64_t maxReplyMemory = std::uint64_t{128} << 20;
  // Connections cut for a newcomer that the thread serving them has not let
  // go of yet (a request waiting for a store, not for its peer, notices the
  // cut only once that wait ends): by at most this many, the connections
  // and the request slots may be more than their caps.
  int maxBeingCut = 128;
};

// The caps made to fit in `descriptors`, of which `reserved` are the rest of
// the program's (pings, deliveries, logs): each connection takes one, and a
// request being served (or being cut) may hold a file open besides, a note's
// body or a machine's report. Past the process's limit, accept() and the
// spool would fail for honest peers too, so all four caps shrink together.
ListenerLimits FitToDescriptors(ListenerLimits limits, std::uint64_t descriptors, int reserved);

// What the listener holds at one moment.
struct ListenerLoad {
  int open = 0;      // accepted and not yet closed
  int serving = 0;   // requests on a request slot
  int waiting = 0;   // requests waiting for a slot
  int replying = 0;  // later replies being sent, which hold no slot
  std::uint64_t replyMemory = 0;  // the bodies of those, each counted once
  int replyBodies = 0;            // how many different bodies that is
  int beingCut = 0;               // of `open`, cut for a newcomer and not yet closed
};

// The listener's threads share one epoll set: the listening socket, the
// connections whose request code has not all come, a timer for their
// deadlines and the stop signal. A thread that is not serving a request waits
// on the set and takes one event at a time: it accepts a connection and serves
// its request itself, so that no request is handed from one thread to
// another on its way. A connection whose code is slow to come waits in the set
// without holding a thread. At least one thread always waits on the set, so
// that the version, closed codes and deadlines are seen to while every request
// slot is taken; requests that find every slot taken wait for the first
// thread that finishes, the request of the address that holds fewest slots
// first. A request that leaves a later reply gives its slot back at once:
// the reply waits in the set for its peer to take more, like a code that is
// slow to come, and whichever thread is woken sends what fits.
// How the listener has its requests served: it reads a connection's request
// code and knows nothing of what the code asks for.
struct RequestDispatch {
  // Whether the request is done at once on the thread that read its code,
  // without a request slot: it waits for nothing and takes no store.
  bool (*servedAtOnce)(std::uint16_t code);
  // Serves one connection whose request code has been read, and shuts it
  // down unless its later reply is still to go.
  void (*perform)(Connection& conn, std::uint16_t code);
};

class RequestListener {
 public:
  // Accepted sockets inherit these from the listening one: a bound on any
  // blocking call that is made on them outside the request's budget.
  static constexpr int kIoTimeoutMs = 60'000;

  RequestListener(const NetSettings& net, Resolver& resolver, RequestDispatch requests, ListenerLimits limits = {})
      : net_(net),
        resolver_(resolver),
        requests_(requests),
        limits_(limits),
        pool_(limits.pace.minBytesPerSecond),
        slots_(limits.pace.minBytesPerSecond),
        replyMemory_(limits.maxReplyMemory, limits.pace.minBytesPerSecond) {}
  ~RequestListener() { stop(); }
  enum class StartError { None, Socket, Bind, Listen, Option };
  StartError start();
  void stop();
  std::uint16_t port() const { return LocalPort(listen_); }
  // Accepted and not yet closed.
  int activeConnections() const;
  ListenerLoad load() const;
  // Whether a connection's later reply may go: its shared bytes are counted
  // against the memory of replies in flight, once however many share them,
  // and may take the room of replies of addresses that hold more.
  bool admitLater(const Connection& conn, const LaterReply& reply);

 private:
  // A connection whose request code has not all come yet.
  struct Arriving {
    std::shared_ptr<Connection> conn;
    std::uint32_t generation = 0;  // tells a reused descriptor's events from its predecessor's
    std::uint8_t code[2] = {};
    std::size_t have = 0;
    std::chrono::steady_clock::time_point accepted, deadline;
  };
  struct Pending {
    std::shared_ptr<Connection> conn;
    std::uint16_t code;
  };
  // A connection whose later reply is going out.
  struct Replying {
    Replying() = default;
    explicit Replying(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
    std::shared_ptr<Connection> conn;
    std::uint32_t generation = 0;  // as for Arriving; 0 until it first waits in the set
    std::uint64_t sent = 0;        // of the reply's bytes
    std::chrono::steady_clock::time_point parked, deadline;
  };
  enum class Pumped { Done, Blocked, Failed };
  // What the listener keeps of each connection it holds.
  struct Held {
    std::chrono::steady_clock::time_point since;  // accepted
    std::stop_source waits;  // ends the connection's waits for its peer (its `cut`)
    bool onSlot = false;    // its request holds a request slot
    bool cut = false;       // cut for a newcomer: no longer counted for its address
  };
  // Connections cut while the lock was held, let go of and recorded after.
  struct Cuts {
    std::vector<std::shared_ptr<Connection>> ended;
    std::vector<std::string> peers;
  };

  bool openEventSet();
  void HandleRequest();
  bool waitForEvent(std::uint64_t& key);
  void leaveEventSet();
  void acceptOne();
  std::shared_ptr<Connection> admit(Socket sock, std::uint32_t peer);
  void takeCode(Arriving a);
  void parkedEvent(std::uint64_t key);
  bool readCode(Arriving& a);
  void park(Arriving a);
  void expireArrivals();
  void setTimerLocked(std::chrono::steady_clock::time_point at);
  void refuse(const Arriving& a, const char* message, int error);
  void dispatch(std::shared_ptr<Connection> conn, std::uint16_t code);
  bool slotForLocked(const Connection& conn, Cuts& cuts);
  void takeSlotLocked(const Connection& conn);
  void leaveSlotLocked(const Connection& conn);
  Pending nextPendingLocked();
  void serve(Pending p);
  void afterRequestLocked(const Connection& conn);
  void dropReplyLocked(const Connection& conn);
  void continueReply(Replying r);
  Pumped pump(Replying& r);
  void endReply(Replying& r, int error);
  std::uint32_t nextGenerationLocked();
  void armTimerLocked(std::chrono::steady_clock::time_point deadline);
  bool placeForLocked(std::uint32_t peer, Cuts& cuts);
  bool waitsInListenerLocked(const Connection& conn) const;
  void cutLocked(const Connection& conn, Cuts& cuts);
  static void endCuts(Cuts& cuts);
  bool wasCut(const Connection& conn) const;
  void release(const Connection& conn);
  void releaseLocked(const Connection& conn);
  bool rearm(int fd, std::uint64_t key) const;
  bool roomForMoreLocked();
  void armListen();
  bool startThreadLocked();

  NetSettings net_;
  Resolver& resolver_;
  RequestDispatch requests_;
  ListenerLimits limits_;
  Socket listen_;
  WakeFd wake_;
  Socket events_;  // the epoll set
  Socket timer_;   // a timerfd at the earliest deadline of the arriving codes
  std::stop_source stopSource_;
  // Threads in epoll_wait; read without the lock to decide whether to start one.
  std::atomic<int> waiting_{0};
  mutable std::mutex lock_;
  std::condition_variable changed_;  // a connection ended or a thread left
  std::deque<Pending> pending_;      // requests that found every slot taken
  std::unordered_map<int, Arriving> arriving_;  // by descriptor
  std::unordered_map<int, Replying> replying_;  // waiting for their peers to take more, by descriptor
  int replies_ = 0;  // later replies not yet ended, waiting or not
  std::uint32_t generation_ = 0;
  std::chrono::steady_clock::time_point timerAt_{};  // what timer_ is set to; zero: disarmed
  int open_ = 0;     // accepted and not yet closed
  std::unordered_map<const Connection*, Held> held_;  // every one of those
  AddressShares pool_;         // the connections not cut, by address
  AddressShares slots_;        // the requests on a slot not cut, by address
  ReplyMemory replyMemory_;    // the bodies later replies hold, by address
  int beingCut_ = 0;           // cut connections not yet closed
  int threads_ = 0;  // listener threads alive
  int serving_ = 0;  // of those, serving a request that needs a thread of its own
  int cutServing_ = 0;  // of those, serving a connection that has been cut
  bool listenArmed_ = false;  // false while the connection cap holds new ones in the listen queue
  bool stopping_ = false;
  bool started_ = false;
  std::unordered_set<int> servedFds_;  // being served by a thread: shut down on stop
};

}  // namespace ostrel::server
