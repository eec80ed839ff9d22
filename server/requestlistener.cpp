// Request listener: accepting, reading codes, request slots, later replies,
// deadlines, and the cuts that make room for a newcomer.
#include "server/requestlistener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "protocol/bytes.h"
#include "server/error.h"

namespace ostrel::server {

ListenerLimits FitToDescriptors(ListenerLimits limits, std::uint64_t descriptors, int reserved) {
  const std::uint64_t need = static_cast<std::uint64_t>(limits.maxOpen) + static_cast<std::uint64_t>(limits.maxServed) +
                             2 * static_cast<std::uint64_t>(limits.maxBeingCut);
  const std::uint64_t room = descriptors > static_cast<std::uint64_t>(reserved) ? descriptors - reserved : 0;
  if (need <= room) return limits;
  auto scaled = [&](int cap) { return std::max(1, static_cast<int>(static_cast<std::uint64_t>(cap) * room / need)); };
  limits.maxOpen = scaled(limits.maxOpen);
  limits.maxServed = scaled(limits.maxServed);
  limits.maxBeingCut = scaled(limits.maxBeingCut);
  limits.maxPerAddress = std::min(limits.maxPerAddress, limits.maxOpen);
  return limits;
}

namespace {

// How long a thread with nothing to do waits before it ends, when others wait on.
constexpr int kIdleLifeMs = 30'000;

// The keys of the event set: the listener's own descriptors under generation
// 0, connections under their generation from 1 on.
std::uint64_t KeyOf(int fd, std::uint32_t generation) {
  return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(fd);
}
int FdOf(std::uint64_t key) { return static_cast<int>(static_cast<std::uint32_t>(key)); }
std::uint32_t GenerationOf(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

bool Control(int set, int op, int fd, std::uint32_t events, std::uint64_t key) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  return ::epoll_ctl(set, op, fd, &ev) == 0;
}

// The progress of any connection the listener holds, whoever has it in hand.
std::optional<std::uint64_t> AnyHolder(const void* holder) {
  return BytesExchanged(static_cast<const Connection*>(holder)->sock);
}

// What a later reply leaves unsent in its socket before it waits for more room.
constexpr int kUnsentLowWater = 64 * 1024;

// Threads that may wait on the event set besides those serving requests:
// enough to accept and answer on every processor at once.
int WaiterCap() { return std::max(2, static_cast<int>(std::thread::hardware_concurrency())); }

}  // namespace

RequestListener::StartError RequestListener::start() {
  // Stopping wakes the threads through this descriptor; without it stop()
  // would wait for ever.
  if (!wake_.ok()) return StartError::Socket;
  OpenStage stage = OpenStage::Socket;
  listen_ = BindTcp(net_.serverRequestPort, &stage);
  if (!listen_) {
    switch (stage) {
      case OpenStage::Socket: return StartError::Socket;
      case OpenStage::Bind: return StartError::Bind;
      case OpenStage::Option: return StartError::Option;
    }
  }
  int attempts = 0;
  while (::listen(listen_.fd(), 128) != 0) {
    if (++attempts == 20) return StartError::Listen;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Accepted sockets inherit the time-outs. The listening socket itself never
  // blocks: a thread woken for it may find the connection gone.
  int flags = ::fcntl(listen_.fd(), F_GETFL);
  if (!SetIoTimeouts(listen_, kIoTimeoutMs) || flags < 0 || ::fcntl(listen_.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
    int err = errno;
    listen_.close();
    errno = err;
    return StartError::Option;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (!openEventSet() || !startThreadLocked()) {
    int err = errno;
    events_.close();
    timer_.close();
    listen_.close();
    errno = err;
    return StartError::Socket;
  }
  started_ = true;
  listenArmed_ = true;
  return StartError::None;
}

bool RequestListener::openEventSet() {
  events_ = Socket(::epoll_create1(EPOLL_CLOEXEC));
  timer_ = Socket(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!events_ || !timer_) return false;
  // The stop signal stays readable, so every thread sees it. The listening
  // socket and the timer go to one thread at a time, which arms them again.
  return Control(events_.fd(), EPOLL_CTL_ADD, wake_.fd(), EPOLLIN, KeyOf(wake_.fd(), 0)) &&
         Control(events_.fd(), EPOLL_CTL_ADD, listen_.fd(), EPOLLIN | EPOLLONESHOT, KeyOf(listen_.fd(), 0)) &&
         Control(events_.fd(), EPOLL_CTL_ADD, timer_.fd(), EPOLLIN | EPOLLONESHOT, KeyOf(timer_.fd(), 0));
}

void RequestListener::stop() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!started_) return;
  started_ = false;
  stopping_ = true;
  stopSource_.request_stop();
  for (auto& [conn, held] : held_) held.waits.request_stop();
  for (; !pending_.empty(); pending_.pop_front()) releaseLocked(*pending_.front().conn);
  for (auto& [fd, a] : arriving_) {
    a.conn->sock.shutdownBoth();
    releaseLocked(*a.conn);
  }
  arriving_.clear();
  // Replies cut short; their bodies are let go of once the lock is.
  std::vector<std::shared_ptr<Connection>> cut;
  for (auto& [fd, r] : replying_) {
    r.conn->sock.shutdownBoth();
    dropReplyLocked(*r.conn);
    cut.push_back(std::move(r.conn));
  }
  replying_.clear();
  for (int fd : servedFds_) ::shutdown(fd, SHUT_RDWR);
  wake_.signal();
  changed_.wait(guard, [this] { return open_ == 0 && threads_ == 0; });
  guard.unlock();
  cut.clear();
  listen_.close();
  events_.close();
  timer_.close();
}

int RequestListener::activeConnections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

ListenerLoad RequestListener::load() const {
  std::lock_guard<std::mutex> guard(lock_);
  ListenerLoad l;
  l.open = open_;
  l.serving = serving_;
  l.waiting = static_cast<int>(pending_.size());
  l.replying = replies_;
  l.replyMemory = replyMemory_.bytes();
  l.replyBodies = replyMemory_.bodies();
  l.beingCut = beingCut_;
  return l;
}

bool RequestListener::startThreadLocked() {
  try {
    std::thread([this] { HandleRequest(); }).detach();
  } catch (const std::system_error& e) {
    REPORT_ERROR(SEV_WARNING, "Request thread creation failed", "", e.code().value());
    return false;
  }
  ++threads_;
  return true;
}

// A listener thread: takes the events of the set one at a time until the stop.
void RequestListener::HandleRequest() {
  std::uint64_t key = 0;
  while (waitForEvent(key)) {
    const int fd = FdOf(key);
    if (GenerationOf(key) != 0)
      parkedEvent(key);
    else if (fd == listen_.fd())
      acceptOne();
    else if (fd == timer_.fd())
      expireArrivals();
  }
}

// The next event for this thread; false once the thread has left (at the
// stop, or idle while others wait on), after which it touches nothing more.
bool RequestListener::waitForEvent(std::uint64_t& key) {
  for (;;) {
    epoll_event ev{};
    waiting_.fetch_add(1, std::memory_order_relaxed);
    int n = ::epoll_wait(events_.fd(), &ev, 1, kIdleLifeMs);
    int err = errno;
    bool wasLast = waiting_.fetch_sub(1, std::memory_order_relaxed) == 1;
    if (stopSource_.stop_requested() || (n == 1 && ev.data.u64 == KeyOf(wake_.fd(), 0))) {
      leaveEventSet();
      return false;
    }
    if (n == 1) {
      // The last waiting thread takes this event: another takes its place,
      // so that the next connection is accepted at once.
      if (wasLast) {
        std::lock_guard<std::mutex> guard(lock_);
        if (threads_ - serving_ < WaiterCap()) startThreadLocked();
      }
      key = ev.data.u64;
      return true;
    }
    if (n == 0) {
      std::lock_guard<std::mutex> guard(lock_);
      if (threads_ - serving_ > 1) {
        --threads_;
        changed_.notify_all();
        return false;
      }
      continue;
    }
    if (err == EINTR) continue;
    REPORT_ERROR(SEV_WARNING, "epoll_wait() error", "", err);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void RequestListener::leaveEventSet() {
  std::lock_guard<std::mutex> guard(lock_);
  --threads_;
  changed_.notify_all();
}

bool RequestListener::rearm(int fd, std::uint64_t key) const {
  return Control(events_.fd(), EPOLL_CTL_MOD, fd, EPOLLIN | EPOLLONESHOT, key);
}

// Whether the listening socket may be armed again: not while the connection
// cap holds new connections in the listen queue, unless a newcomer could
// take a place there; the release that makes room arms it then.
bool RequestListener::roomForMoreLocked() {
  listenArmed_ = !stopping_ && (pool_.total() < limits_.maxOpen || pool_.most() >= 2);
  return listenArmed_;
}

// Lets the next thread accept; the call itself is made outside the lock.
void RequestListener::armListen() {
  if (rearm(listen_.fd(), KeyOf(listen_.fd(), 0))) return;
  std::lock_guard<std::mutex> guard(lock_);
  listenArmed_ = false;  // the next release tries again
}

void RequestListener::acceptOne() {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  Socket sock(::accept4(listen_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
  int err = errno;
  std::shared_ptr<Connection> conn;
  if (sock) {
    conn = admit(std::move(sock), peer.sin_addr.s_addr);
    if (!conn) return;
  } else if (err == EAGAIN || err == EWOULDBLOCK || IsTransientAcceptError(err)) {
    if (std::lock_guard<std::mutex> guard(lock_); !roomForMoreLocked()) return;
    armListen();
    return;
  } else {
    // Out of descriptors or memory the listener waits and tries again; any
    // other failure means the listening socket itself is broken.
    REPORT_ERROR(IsResourceAcceptError(err) ? SEV_WARNING : SEV_FATAL, "accept() error", "", err);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::lock_guard<std::mutex> guard(lock_); !roomForMoreLocked()) return;
    armListen();
    return;
  }
  auto now = std::chrono::steady_clock::now();
  takeCode({conn, 0, {}, 0, now, now + std::chrono::milliseconds(conn->budget.waitAllowanceMs(2))});
}

// Counts the new connection against the caps, taking the place of another
// when all are held, and lets another thread accept the next one; null when
// the connection was closed instead.
std::shared_ptr<Connection> RequestListener::admit(Socket sock, std::uint32_t peer) {
  auto conn = std::make_shared<Connection>();
  conn->peer = peer;
  conn->peerText = Dotted(peer);
  conn->stop = stopSource_.get_token();
  conn->resolver = &resolver_;
  conn->budget = TransferBudget(limits_.pace);
  conn->sock = std::move(sock);
  conn->admitLater = [this, c = conn.get()](const LaterReply& reply) { return admitLater(*c, reply); };
  const char* refused = nullptr;
  bool room = false;
  Cuts cuts;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return nullptr;
    if (pool_.heldBy(peer) >= limits_.maxPerAddress) {
      refused = "Too many connections from one address";
    } else if (pool_.total() >= limits_.maxOpen && !placeForLocked(peer, cuts)) {
      refused = "Too many connections";
    } else {
      const auto now = std::chrono::steady_clock::now();
      Held& held = held_[conn.get()];
      held.since = now;
      conn->cut = held.waits.get_token();
      pool_.add(conn.get(), peer, now);
      ++open_;
    }
    room = roomForMoreLocked();
  }
  endCuts(cuts);
  if (room) armListen();
  if (!refused) return conn;
  conn->sock.close();  // its address holds its share, or as much as any: this one goes at once
  REPORT_ERROR(SEV_WARNING, refused, conn->peerText, 0);
  return nullptr;
}

// Every connection is held: a newcomer from `peer` takes the place of one
// of an address that holds more. One that waits in the listener goes first,
// as it goes at once; one a thread serves, only for a newcomer whose address
// holds at most half as many, and while not too many cut are still going.
bool RequestListener::placeForLocked(std::uint32_t peer, Cuts& cuts) {
  const auto now = std::chrono::steady_clock::now();
  auto waiting = [this](const void* holder) -> std::optional<std::uint64_t> {
    const auto& conn = *static_cast<const Connection*>(holder);
    if (!waitsInListenerLocked(conn)) return std::nullopt;
    return BytesExchanged(conn.sock);
  };
  std::optional<const void*> place = pool_.placeFor(peer, now, waiting);
  if (!place && beingCut_ < limits_.maxBeingCut) place = pool_.placeFor(peer, now, AnyHolder, AddressShares::Margin::TwiceAsMany);
  if (!place) return false;
  cutLocked(*static_cast<const Connection*>(*place), cuts);
  return true;
}

// Whether the connection waits in the listener's hands (for its code, for a
// request slot, for its peer to take more of its reply), not a thread's.
bool RequestListener::waitsInListenerLocked(const Connection& conn) const {
  const int fd = conn.sock.fd();
  if (auto it = arriving_.find(fd); it != arriving_.end() && it->second.conn.get() == &conn) return true;
  if (auto it = replying_.find(fd); it != replying_.end() && it->second.conn.get() == &conn) return true;
  return std::any_of(pending_.begin(), pending_.end(), [&conn](const Pending& p) { return p.conn.get() == &conn; });
}

// Cuts the connection for a newcomer: it counts for its address no more,
// and one that waits in the listener is let go of now. One a thread serves
// is shut down, which its next read or send sees, its waits for the peer's
// sake end, and it is let go of when its request ends; what it took in
// whole (a note being relayed) still goes.
void RequestListener::cutLocked(const Connection& conn, Cuts& cuts) {
  Held& held = held_.at(&conn);
  if (held.cut) return;
  held.cut = true;
  ++beingCut_;
  pool_.remove(&conn);
  if (held.onSlot) {
    slots_.remove(&conn);
    ++cutServing_;
  }
  held.waits.request_stop();
  const int fd = conn.sock.fd();
  ::shutdown(fd, SHUT_RDWR);
  cuts.peers.push_back(conn.peerText);
  if (auto it = arriving_.find(fd); it != arriving_.end() && it->second.conn.get() == &conn) {
    cuts.ended.push_back(std::move(it->second.conn));
    arriving_.erase(it);
    releaseLocked(conn);
  } else if (auto at = replying_.find(fd); at != replying_.end() && at->second.conn.get() == &conn) {
    cuts.ended.push_back(std::move(at->second.conn));
    replying_.erase(at);
    dropReplyLocked(conn);
  } else if (auto pt = std::find_if(pending_.begin(), pending_.end(),
                                    [&conn](const Pending& p) { return p.conn.get() == &conn; });
             pt != pending_.end()) {
    cuts.ended.push_back(std::move(pt->conn));
    pending_.erase(pt);
    releaseLocked(conn);
  }
}

// The records of the cuts, and the connections let go of, outside the lock.
void RequestListener::endCuts(Cuts& cuts) {
  for (const std::string& peer : cuts.peers)
    REPORT_ERROR(SEV_WARNING, "Connection cut for a peer that holds fewer", peer, 0);
  cuts.peers.clear();
  cuts.ended.clear();
}

void RequestListener::takeCode(Arriving a) {
  if (!readCode(a)) park(std::move(a));
}

// Reads what has come of the code; true once the connection has left the
// listener's hands (served, waiting for a slot, or closed).
bool RequestListener::readCode(Arriving& a) {
  ssize_t got = ::recv(a.conn->sock.fd(), a.code + a.have, 2 - a.have, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (got <= 0) {
    refuse(a, "Unable to read request", got == 0 ? 0 : errno);
    return true;
  }
  a.have += static_cast<std::size_t>(got);
  if (a.have < 2) return false;
  a.conn->budget.waited(std::chrono::steady_clock::now() - a.accepted);
  a.conn->budget.moved(2);
  dispatch(std::move(a.conn), LoadU16(a.code));
  return true;
}

// The connection waits in the event set for the rest of its code, or for
// its deadline, holding no thread.
void RequestListener::park(Arriving a) {
  if (std::chrono::steady_clock::now() >= a.deadline) return refuse(a, "Unable to read request", ETIMEDOUT);
  const int fd = a.conn->sock.fd();
  int err = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) {
      a.conn->sock.shutdownBoth();
      releaseLocked(*a.conn);
      return;
    }
    // A connection enters the set once; when it comes back for more of its
    // code it is armed again under the same key.
    const bool entered = a.generation != 0;
    if (!entered) a.generation = nextGenerationLocked();
    const std::uint64_t key = KeyOf(fd, a.generation);
    if (entered ? rearm(fd, key) : Control(events_.fd(), EPOLL_CTL_ADD, fd, EPOLLIN | EPOLLONESHOT, key)) {
      armTimerLocked(a.deadline);
      arriving_.emplace(fd, std::move(a));
      return;
    }
    err = errno;
  }
  refuse(a, "Unable to read request", err);
}

std::uint32_t RequestListener::nextGenerationLocked() {
  if (++generation_ == 0) ++generation_;
  return generation_;
}

void RequestListener::armTimerLocked(std::chrono::steady_clock::time_point deadline) {
  if (timerAt_ == std::chrono::steady_clock::time_point{} || deadline < timerAt_) setTimerLocked(deadline);
}

// A connection waiting in the set is ready: the rest of its code has come,
// or its peer has room for more of its reply.
void RequestListener::parkedEvent(std::uint64_t key) {
  std::optional<Arriving> a;
  std::optional<Replying> r;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Gone already: its deadline came first, or the event is a closed predecessor's.
    if (auto it = arriving_.find(FdOf(key)); it != arriving_.end() && it->second.generation == GenerationOf(key)) {
      a = std::move(it->second);
      arriving_.erase(it);
    } else if (auto at = replying_.find(FdOf(key));
               at != replying_.end() && at->second.generation == GenerationOf(key)) {
      r = std::move(at->second);
      replying_.erase(at);
    }
  }
  if (a) takeCode(std::move(*a));
  if (r) {
    r->conn->budget.waited(std::chrono::steady_clock::now() - r->parked);
    continueReply(std::move(*r));
  }
}

void RequestListener::setTimerLocked(std::chrono::steady_clock::time_point at) {
  timerAt_ = at;
  itimerspec spec{};
  if (at != std::chrono::steady_clock::time_point{}) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;  // zero disarms
  }
  ::timerfd_settime(timer_.fd(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

namespace {

// Moves the entries of `from` past their deadline to `to`; the earliest
// deadline of those left goes to `next` if it comes before it.
template <typename Parked>
void TakeExpired(std::unordered_map<int, Parked>& from, std::vector<Parked>& to,
                 std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& next) {
  for (auto it = from.begin(); it != from.end();) {
    if (now >= it->second.deadline) {
      to.push_back(std::move(it->second));
      it = from.erase(it);
      continue;
    }
    if (next == std::chrono::steady_clock::time_point{} || it->second.deadline < next) next = it->second.deadline;
    ++it;
  }
}

}  // namespace

// The timer fired: the connections past their deadline get one last look for
// their code, or one last send of their reply, and are closed without.
void RequestListener::expireArrivals() {
  std::uint64_t expirations;
  [[maybe_unused]] ssize_t cleared = ::read(timer_.fd(), &expirations, sizeof expirations);
  std::vector<Arriving> expired;
  std::vector<Replying> late;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::chrono::steady_clock::time_point next{};
    const auto now = std::chrono::steady_clock::now();
    TakeExpired(arriving_, expired, now, next);
    TakeExpired(replying_, late, now, next);
    setTimerLocked(next);
    rearm(timer_.fd(), KeyOf(timer_.fd(), 0));
  }
  for (Arriving& a : expired)
    if (!readCode(a)) refuse(a, "Unable to read request", ETIMEDOUT);
  for (Replying& r : late) {
    const Pumped last = pump(r);
    endReply(r, last == Pumped::Done ? 0 : last == Pumped::Failed ? errno : ETIMEDOUT);
  }
}

void RequestListener::refuse(const Arriving& a, const char* message, int error) {
  // A connection cut for a newcomer has its record already. The record goes
  // before the close, which its peer may be waiting for.
  if (!wasCut(*a.conn)) {
    errno = error;
    REPORT_ERROR(SEV_WARNING, message, a.conn->peerText, error);
  }
  a.conn->sock.shutdownBoth();
  release(*a.conn);
}

void RequestListener::dispatch(std::shared_ptr<Connection> conn, std::uint16_t code) {
  // What takes neither a wait nor a store is done here and now, without a
  // request slot.
  if (requests_.servedAtOnce(code)) {
    requests_.perform(*conn, code);
    {
      std::lock_guard<std::mutex> guard(lock_);
      afterRequestLocked(*conn);
    }
    if (conn->later) continueReply(Replying(std::move(conn)));
    return;
  }
  Cuts cuts;
  std::unique_lock<std::mutex> guard(lock_);
  if (stopping_ || held_.at(conn.get()).cut) {
    conn->sock.shutdownBoth();
    releaseLocked(*conn);
    return;
  }
  // With every slot taken the request waits for the first thread that
  // finishes, unless it takes the slot of an address that holds more.
  if (!slotForLocked(*conn, cuts)) {
    pending_.push_back({std::move(conn), code});
    guard.unlock();
    return endCuts(cuts);
  }
  takeSlotLocked(*conn);
  // This thread leaves the event set while it serves: one must wait there.
  if (threads_ == serving_ && !startThreadLocked()) {
    leaveSlotLocked(*conn);
    if (serving_ > 0) {
      pending_.push_back({std::move(conn), code});
    } else {  // nobody could take it: close it
      releaseLocked(*conn);
    }
    guard.unlock();
    return endCuts(cuts);
  }
  servedFds_.insert(conn->sock.fd());
  guard.unlock();
  endCuts(cuts);
  serve({std::move(conn), code});
}

// Whether the request may have a slot now: one is free, or it takes the
// slot of an address that holds at least twice as many, while not too many
// cut connections are still going.
bool RequestListener::slotForLocked(const Connection& conn, Cuts& cuts) {
  if (serving_ - cutServing_ < limits_.maxServed) return true;
  if (beingCut_ >= limits_.maxBeingCut) return false;
  std::optional<const void*> place =
      slots_.placeFor(conn.peer, std::chrono::steady_clock::now(), AnyHolder, AddressShares::Margin::TwiceAsMany);
  if (!place) return false;
  cutLocked(*static_cast<const Connection*>(*place), cuts);
  return true;
}

void RequestListener::takeSlotLocked(const Connection& conn) {
  Held& held = held_.at(&conn);
  held.onSlot = true;
  ++serving_;
  if (!held.cut) slots_.add(&conn, conn.peer, held.since);
}

void RequestListener::leaveSlotLocked(const Connection& conn) {
  Held& held = held_.at(&conn);
  held.onSlot = false;
  --serving_;
  if (held.cut) --cutServing_;
  else slots_.remove(&conn);
}

// The waiting request of the address that holds fewest slots; of equals,
// the one that has waited longest.
RequestListener::Pending RequestListener::nextPendingLocked() {
  auto next = pending_.begin();
  int fewest = slots_.heldBy(next->conn->peer);
  for (auto it = std::next(next); it != pending_.end() && fewest > 0; ++it)
    if (int held = slots_.heldBy(it->conn->peer); held < fewest) {
      fewest = held;
      next = it;
    }
  Pending p = std::move(*next);
  pending_.erase(next);
  return p;
}

// Serves the request on this thread, then those that wait for a slot. A
// request that leaves a reply to send frees its slot for the next one first.
void RequestListener::serve(Pending p) {
  for (;;) {
    requests_.perform(*p.conn, p.code);
    std::shared_ptr<Connection> done = std::move(p.conn);
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The descriptor leaves the set before it is closed, so stop() never
      // shuts down a number that a new connection reuses.
      servedFds_.erase(done->sock.fd());
      leaveSlotLocked(*done);
      afterRequestLocked(*done);
      // A cut request's slot went to the newcomer that cut it.
      if (!stopping_ && !pending_.empty() && serving_ - cutServing_ < limits_.maxServed) {
        p = nextPendingLocked();
        takeSlotLocked(*p.conn);
        servedFds_.insert(p.conn->sock.fd());
      }
    }
    if (done->later) continueReply(Replying(std::move(done)));
    done.reset();  // closed outside the lock
    if (!p.conn) return;
  }
}

// A request has been served: its connection is done with, or its later
// reply starts out (on the caller's thread, once the lock is let go).
void RequestListener::afterRequestLocked(const Connection& conn) {
  if (conn.later) ++replies_;
  else releaseLocked(conn);
}

bool RequestListener::admitLater(const Connection& conn, const LaterReply& reply) {
  if (!reply.shared) return true;
  Cuts cuts;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t bytes = reply.shared->capacity();
    // Only a reply that waits for its reader may give way: one being sent
    // is in a thread's hands.
    auto waiting = [this](const void* holder) -> std::optional<std::uint64_t> {
      const auto& other = *static_cast<const Connection*>(holder);
      auto it = replying_.find(other.sock.fd());
      if (it == replying_.end() || it->second.conn.get() != &other) return std::nullopt;
      return BytesExchanged(other.sock);
    };
    std::optional<std::vector<const void*>> room =
        replyMemory_.roomFor(conn.peer, reply.shared.get(), bytes, std::chrono::steady_clock::now(), waiting);
    if (!room) return false;
    for (const void* other : *room) cutLocked(*static_cast<const Connection*>(other), cuts);
    replyMemory_.add(&conn, conn.peer, reply.shared.get(), bytes, held_.at(&conn).since);
  }
  endCuts(cuts);
  return true;
}

// Sends what the peer takes of the reply now, without waiting.
RequestListener::Pumped RequestListener::pump(Replying& r) {
  Connection& conn = *r.conn;
  const LaterReply& reply = *conn.later;
  const std::uint64_t total = reply.size();
  while (r.sent < total) {
    const bool inHead = r.sent < reply.head.size();
    const std::uint8_t* at =
        inHead ? reply.head.data() + r.sent : reply.shared->data() + reply.from + (r.sent - reply.head.size());
    const std::size_t left = inHead ? reply.head.size() - r.sent : static_cast<std::size_t>(total - r.sent);
    // The head goes out in one segment with the body that follows it.
    const int more = inHead && left < total - r.sent ? MSG_MORE : 0;
    ssize_t sent = ::send(conn.sock.fd(), at, left, MSG_NOSIGNAL | MSG_DONTWAIT | more);
    if (sent > 0) {
      r.sent += static_cast<std::uint64_t>(sent);
      conn.budget.moved(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Pumped::Blocked;
    if (sent == 0) errno = EPIPE;
    return Pumped::Failed;
  }
  return Pumped::Done;
}

// Sends what fits now; the rest waits in the set for the peer to make room,
// within the request's budget.
void RequestListener::continueReply(Replying r) {
  // A socket with all the kernel would queue in it is writable again only
  // once a third of a buffer of megabytes has gone, which takes a reader of
  // tens of KB a second longer than a wait may last: it would be cut though
  // it keeps up. Woken whenever little is left unsent, the reply waits no
  // longer than its reader takes to make room.
  if (r.sent == 0) {
    const int lowWater = kUnsentLowWater;
    ::setsockopt(r.conn->sock.fd(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
  }
  switch (pump(r)) {
    case Pumped::Done: return endReply(r, 0);
    case Pumped::Failed: return endReply(r, errno);
    case Pumped::Blocked: break;
  }
  const auto now = std::chrono::steady_clock::now();
  const int allowance = r.conn->budget.waitAllowanceMs(static_cast<std::size_t>(r.conn->later->size() - r.sent));
  if (allowance <= 0) return endReply(r, ETIMEDOUT);
  r.parked = now;
  r.deadline = now + std::chrono::milliseconds(allowance);
  const int fd = r.conn->sock.fd();
  int err = ECANCELED;  // the listener stops: no record
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!stopping_) {
      r.generation = nextGenerationLocked();
      const std::uint64_t key = KeyOf(fd, r.generation);
      // The descriptor may be in the set already, from waiting for its code.
      if (Control(events_.fd(), EPOLL_CTL_MOD, fd, EPOLLOUT | EPOLLONESHOT, key) ||
          (errno == ENOENT && Control(events_.fd(), EPOLL_CTL_ADD, fd, EPOLLOUT | EPOLLONESHOT, key))) {
        armTimerLocked(r.deadline);
        replying_.emplace(fd, std::move(r));
        return;
      }
      err = errno;
    }
  }
  endReply(r, err);
}

// The reply is sent, or failed with `error`: its record, then the
// connection ends and the reply's body is let go of.
void RequestListener::endReply(Replying& r, int error) {
  Connection& conn = *r.conn;
  // A reply cut for a newcomer has its record already.
  if (error != 0 && error != ECANCELED && conn.later->failed && !wasCut(conn)) conn.later->failed(error);
  conn.sock.shutdownBoth();
  {
    std::lock_guard<std::mutex> guard(lock_);
    dropReplyLocked(conn);
  }
  conn.later.reset();
}

// The reply no longer counts, nor its connection.
void RequestListener::dropReplyLocked(const Connection& conn) {
  --replies_;
  replyMemory_.remove(&conn);
  releaseLocked(conn);
}

bool RequestListener::wasCut(const Connection& conn) const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_.at(&conn).cut;
}

void RequestListener::release(const Connection& conn) {
  std::lock_guard<std::mutex> guard(lock_);
  releaseLocked(conn);
}

void RequestListener::releaseLocked(const Connection& conn) {
  --open_;
  if (auto it = held_.find(&conn); it != held_.end()) {
    if (it->second.cut) --beingCut_;
    else pool_.remove(&conn);
    held_.erase(it);
  }
  if (!listenArmed_ && roomForMoreLocked())
    listenArmed_ = rearm(listen_.fd(), KeyOf(listen_.fd(), 0));
  changed_.notify_all();
}

}  // namespace ostrel::server
