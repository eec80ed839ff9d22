// The command port's one thread: accepting, the server check, reading every
// connection within its budget, handing whole commands over, and closing a
// note's connection as its ticket says.
#include "console/core/link/commandlistener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "console/core/backup.h"
#include "console/core/errorlog.h"
#include "console/core/link/commandroom.h"
#include "platform/heap.h"
#include "platform/netsettings.h"
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than the five of old: connections are taken as fast as they come,
// and a burst of them must not have the server's own connect dropped.
constexpr int kListenBacklog = 128;
// One read, and the bytes each wait is granted time for at the minimum rate.
constexpr std::size_t kPiece = 64 * 1024;
// Reads of one connection before the others have their turn.
constexpr int kReadsPerTurn = 4;
constexpr int kAcceptsPerTurn = 64;
constexpr int kMaxEvents = 64;
// A finished connection is read and dropped this long, so that its close is
// a FIN rather than a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(200);
// Out of descriptors or memory: accepting waits this long rather than spin.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr char kAcceptFailed[] = "Socket Error! Unable to Accept, Message Socket!";

// Until its command is taken a connection ends with a reset, however the
// process ends: the system's own close of a killed console's sockets would
// send the orderly end that the server takes for "taken".
void ResetOnClose(const Socket& s, bool reset) {
  linger l{reset ? 1 : 0, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

CommandLimits CommandLimits::Defaults() {
  return {
      .caps =
          {
              .maxNoteBody = NOTE_BODY_DEFAULT_MAX_SIZE,
              // A delivery report is the message ID, the version and three name lists.
              .maxReceipt = 6 + 3 * (2 + 0xFFFF),
              .maxInstallJob = 0xFFFF,
          },
      // No more time in hand than the grace: what a connection sent fast
      // does not pay for stopping later.
      .pace = {.idleMs = 20'000, .graceMs = 10'000, .minBytesPerSecond = 32 * 1024, .maxCreditMs = 10'000},
      // The server relays one note at a time; a few more carry its receipts,
      // jobs and backups.
      .maxConnections = 64,
      .maxWaiting = 64,
      // The user-interface thread keeps the notes that wait with one commit.
      .maxKeeping = 64,
      // Four notes of the largest size at once; 4 MiB for each of 64.
      .memoryBudget = 256u << 20,
      // A connection on the network may pause; one that has not kept up for
      // a second has stopped.
      .behindMs = 1000,
  };
}

// The tickets' answers, from whichever thread gives them, for the loop to
// act on. Once the listener stops, answers go nowhere.
class CommandListener::Answers {
 public:
  explicit Answers(const WakeFd& wake) : wake_(wake) {}
  void Put(std::uint64_t connection, bool kept) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return;
    given_.emplace_back(connection, kept);
    wake_.signal();
  }
  std::vector<std::pair<std::uint64_t, bool>> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(given_, {});
  }
  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
  }

 private:
  std::mutex lock_;
  const WakeFd& wake_;
  bool open_ = true;
  std::vector<std::pair<std::uint64_t, bool>> given_;
};

class CommandListener::Loop {
 public:
  Loop(CommandListener& owner, Socket listen, Socket epoll)
      : owner_(owner),
        limits_(owner.limits_),
        rules_{.behindMs = limits_.behindMs,
               .share = static_cast<std::size_t>(limits_.memoryBudget / std::max<std::size_t>(limits_.maxConnections, 1))},
        listen_(std::move(listen)),
        epoll_(std::move(epoll)) {}

  bool Watch(int fd, void* key, std::uint32_t events = EPOLLIN, int op = EPOLL_CTL_ADD) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = key;
    return ::epoll_ctl(epoll_.fd(), op, fd, &e) == 0;
  }
  bool Start() { return Watch(listen_.fd(), &listen_) && Watch(owner_.wake_.fd(), &owner_.wake_); }

  void Run() {
    epoll_event events[kMaxEvents];
    while (!owner_.stopping_) {
      int n = ::epoll_wait(epoll_.fd(), events, kMaxEvents, TimeoutMs());
      if (n < 0 && errno != EINTR) {
        WriteErrorLog(kAcceptFailed, errno);
        return;
      }
      for (int i = 0; i < n && !owner_.stopping_; ++i) Dispatch(events[i].data.ptr);
      const Clock::time_point now = Clock::now();
      Expire(now);
      if (resumeAccepting_ && *resumeAccepting_ <= now) Accepting(true);
      Promote(now);
      Reap();
    }
  }

  // The listener has stopped: the notes kept meanwhile are closed in order
  // at once; every other connection goes with a reset.
  void Finish() {
    for (auto [id, kept] : owner_.answers_->Take())
      if (Connection* c = Keeping(id); c && kept) {
        Taken(*c);
        DrainNow(*c);
      }
  }

 private:
  enum class State { Waiting, Reading, Keeping, Draining, Closed };

  struct Connection {
    Socket sock;
    std::uint64_t id = 0;
    std::uint32_t peer = 0;
    CommandReader reader;
    TransferBudget budget;
    Clock::time_point since;  // waiting: when accepted; reading: when the wait for the peer began
    std::multimap<Clock::time_point, Connection*>::iterator due;
    State state = State::Waiting;
    bool showedBytes = false;  // waiting, and its bytes have begun to come
    std::size_t held = 0;
  };

  void Dispatch(void* key) {
    if (key == &owner_.wake_) {
      std::uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(owner_.wake_.fd(), &count, sizeof count);
      CloseUnfollowed();
      TakeAnswers();
    } else if (key == &listen_) {
      AcceptSome();
    } else {
      auto* c = static_cast<Connection*>(key);
      switch (c->state) {
        case State::Waiting: ShowedBytes(*c); break;
        case State::Reading: ReadSome(*c); break;
        case State::Draining: DrainSome(*c); break;
        case State::Keeping:
        case State::Closed: break;
      }
    }
  }

  int TimeoutMs() const {
    std::optional<Clock::time_point> next = resumeAccepting_;
    auto sooner = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (!deadlines_.empty()) sooner(deadlines_.begin()->first);
    if (recheckPlaces_) sooner(*recheckPlaces_);
    if (!next) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  // ---- accepting ----

  void AcceptSome() {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      Socket sock(::accept4(listen_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!sock) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return;
        if (err == EINTR || IsTransientAcceptError(err)) continue;
        WriteErrorLog(kAcceptFailed, err);
        if (IsResourceAcceptError(err)) return Accepting(false);
        // The console receives no more commands; what it is reading goes on.
        ::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, listen_.fd(), nullptr);
        listen_.close();
        return;
      }
      // Only the server the link follows may send commands; another's are
      // closed unread, with a reset, so that none is taken for delivered.
      if (peer.sin_addr.s_addr == owner_.server_.addr())
        Arrive(std::move(sock), peer.sin_addr.s_addr);
      else
        sock.abort();
    }
  }

  void Accepting(bool on) {
    epoll_event e{};
    e.events = on ? std::uint32_t{EPOLLIN} : 0u;
    e.data.ptr = &listen_;
    ::epoll_ctl(epoll_.fd(), EPOLL_CTL_MOD, listen_.fd(), &e);
    resumeAccepting_ = on ? std::nullopt : std::optional(Clock::now() + kAcceptPause);
  }

  // A newcomer is read at once when there is a place and no one waits for
  // one; otherwise it waits, watched only for its first bytes.
  void Arrive(Socket sock, std::uint32_t peer) {
    if (waiting_ >= limits_.maxWaiting) {
      // The room is full: one that has sent nothing (the one waiting longest)
      // makes way, else the newcomer is refused. Bytes that came since the
      // last round of events count: the server sends as soon as it connects.
      Connection* quiet = nullptr;
      for (Connection& c : connections_)
        if (c.state == State::Waiting && !c.showedBytes && BytesReady(c) == 0) {
          quiet = &c;
          break;
        }
      if (!quiet) return sock.abort();
      Close(*quiet, true);
    }
    const Clock::time_point now = Clock::now();
    ResetOnClose(sock, true);
    Connection& c = connections_.emplace_back(Connection{std::move(sock), ++lastId_, peer, CommandReader(limits_.caps),
                                                         TransferBudget(limits_.pace), now, deadlines_.end()});
    if (!Watch(c.sock.fd(), &c, EPOLLIN | EPOLLONESHOT)) {
      c.state = State::Closed;
      anyClosed_ = true;
      return;
    }
    ++waiting_;
    ++owner_.waiting_;
    if (!paused_ && placed_ < limits_.maxConnections && waiting_ == 1) return StartReading(c, now);
    // It waits no longer than the server would keep a delivery waiting.
    Due(c, now + std::chrono::milliseconds(std::max(limits_.pace.idleMs, 0)));
  }

  // A waiting connection has something to read: its bytes, or its end (it
  // went before it sent any, and there is nothing to take).
  void ShowedBytes(Connection& c) {
    if (BytesReady(c) == 0) Close(c, true);
  }

  // The bytes a waiting connection has for us; it has shown them once any came.
  int BytesReady(Connection& c) {
    int ready = 0;
    if (::ioctl(c.sock.fd(), FIONREAD, &ready) != 0) ready = 0;
    if (ready > 0) c.showedBytes = true;
    return ready;
  }

  void StartReading(Connection& c, Clock::time_point now) {
    if (!Watch(c.sock.fd(), &c, EPOLLIN, EPOLL_CTL_MOD)) return Close(c, true);
    --waiting_;
    --owner_.waiting_;
    ++placed_;
    ++owner_.open_;
    c.state = State::Reading;
    c.budget = TransferBudget(limits_.pace);
    c.since = now;
    Schedule(c);
  }

  // Waiting connections take the places that are free, then, while one of
  // them shows its bytes, the place of a connection that has stopped keeping
  // up; the first to show its bytes goes first.
  void Promote(Clock::time_point now) {
    recheckPlaces_.reset();
    while (waiting_ > 0 && !paused_) {
      Connection* next = nullptr;
      for (Connection& c : connections_)
        if (c.state == State::Waiting && (!next || (c.showedBytes && !next->showedBytes))) {
          next = &c;
          if (c.showedBytes) break;
        }
      if (placed_ >= limits_.maxConnections) {
        if (!next->showedBytes) return;
        std::vector<Connection*> open;
        std::vector<Standing> standings = Standings(now, open);
        std::optional<std::size_t> place = PlaceToFree(standings, rules_);
        if (!place) return RecheckWhenBehind(now, standings);
        Connection& out = *open[*place];
        if (out.state == State::Draining)
          Close(out, false);
        else
          CutShort(out, ECONNABORTED);
      }
      StartReading(*next, now);
    }
  }

  // When no one has stopped keeping up yet: the moment the first would, if
  // no more of its bytes came.
  void RecheckWhenBehind(Clock::time_point now, const std::vector<Standing>& standings) {
    std::optional<std::int64_t> soonest;
    for (const Standing& s : standings)
      if (!s.finished) soonest = std::min(soonest.value_or(INT64_MAX), rules_.behindMs - s.lagMs + 1);
    if (soonest) recheckPlaces_ = now + std::chrono::milliseconds(std::max<std::int64_t>(*soonest, 1));
  }

  // The connections with a place, as the rules see them, beside `open`.
  std::vector<Standing> Standings(Clock::time_point now, std::vector<Connection*>& open) {
    std::vector<Standing> standings;
    for (Connection& c : connections_) {
      if (c.state != State::Reading && c.state != State::Draining) continue;
      open.push_back(&c);
      standings.push_back({.finished = c.state == State::Draining,
                           .lagMs = c.state == State::Draining ? 0 : Lag(c, now),
                           .owed = c.reader.Due(),
                           .held = c.held});
    }
    return standings;
  }

  // How much of its grace the connection has used up: the time it has
  // fallen behind the minimum rate, counting the wait going on.
  std::int64_t Lag(const Connection& c, Clock::time_point now) const {
    const std::int64_t waiting = std::chrono::duration_cast<std::chrono::milliseconds>(now - c.since).count();
    return std::max<std::int64_t>(0, limits_.pace.graceMs - (c.budget.creditMs() - waiting));
  }

  // When the link follows another server, the old one's commands end; one
  // already taken still closes in order, and a note handed over closes as
  // its ticket says.
  void CloseUnfollowed() {
    const std::uint32_t server = owner_.server_.addr();
    for (Connection& c : connections_)
      if (c.state != State::Closed && c.state != State::Keeping && c.peer != server)
        Close(c, c.state != State::Draining);
  }

  // ---- reading ----

  void ReadSome(Connection& c) {
    // A round of events may still name a connection reading has stopped for.
    for (int turn = 0; turn < kReadsPerTurn && c.state == State::Reading && !paused_; ++turn) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(c.reader.Due(), kPiece));
      // Below its share a connection reads no further than its share at
      // once, which the budget always has room for.
      if (c.reader.Kept() < rules_.share) want = std::min(want, rules_.share - c.reader.Kept());
      // Memory is found before the bytes are read, so that a connection
      // that must wait for it leaves them where they are.
      if (c.reader.HeldToTake(want, rules_.share) > c.held) want = std::min(want, BytesReady(c, want));
      if (!MakeMemory(c, want)) return;
      ssize_t got = ::recv(c.sock.fd(), buffer_, want, MSG_DONTWAIT);
      if (got > 0) {
        if (!Arrived(c, static_cast<std::size_t>(got))) return;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return CutShort(c, got == 0 ? 0 : errno);
    }
  }

  // The bytes waiting on a connection being read, at most `most`; at least
  // one, so that an end or an error still shows at the read.
  static std::size_t BytesReady(const Connection& c, std::size_t most) {
    int ready = 0;
    if (::ioctl(c.sock.fd(), FIONREAD, &ready) != 0 || ready <= 0) return std::min<std::size_t>(most, 1);
    return std::min(most, static_cast<std::size_t>(ready));
  }

  // Makes the memory `n` more bytes need fit in the budget: false when it
  // cannot be had now. Memory that notes waiting to be kept hold comes back
  // as they are kept, so a shortage of theirs makes the port wait, never
  // cuts anyone; any other, whoever the rules say is cut (this connection
  // perhaps).
  bool MakeMemory(Connection& c, std::size_t n) {
    const std::size_t wants = c.reader.HeldToTake(n, rules_.share);
    if (wants <= c.held) return true;
    while (owner_.held_ - c.held + wants > limits_.memoryBudget) {
      if (keepingHeld_ > 0 && owner_.held_ - keepingHeld_ - c.held + wants <= limits_.memoryBudget) {
        memoryAwaitsKeeping_ = true;
        Pause(Clock::now());
        return false;
      }
      std::vector<Connection*> open;
      std::vector<Standing> standings = Standings(Clock::now(), open);
      const auto grower = static_cast<std::size_t>(std::find(open.begin(), open.end(), &c) - open.begin());
      std::optional<std::size_t> out = MemoryToFree(standings, grower, wants, rules_);
      Connection& cut = out ? *open[*out] : c;
      cut.reader.LogNoMemory();
      Close(cut, true);
      if (&cut == &c) return false;
    }
    c.reader.Reserve(wants);
    Account(c);
    return true;
  }

  // False once the command is whole or refused.
  bool Arrived(Connection& c, std::size_t n) {
    const Clock::time_point now = Clock::now();
    c.budget.waited(now - c.since);
    c.budget.moved(n);
    c.since = now;
    owner_.received_ += n;
    c.reader.Take({buffer_, n});
    if (c.reader.Refused() || (c.reader.Whole() && c.reader.kind() == CommandReader::Kind::Unknown)) {
      Close(c, true);
      return false;
    }
    if (c.reader.Whole()) {
      HandOver(c);
      return false;
    }
    Account(c);
    Schedule(c);
    return true;
  }

  // A note or a delivery report waits for its ticket; every other command
  // is taken as it goes.
  void HandOver(Connection& c) {
    switch (c.reader.kind()) {
      case CommandReader::Kind::Note:
        if (std::optional<ForwardedNote> note = c.reader.TakeNote()) {
          StartKeeping(c);
          owner_.events_.NoteReceived(std::move(*note), Ticket(c));
        } else {
          Close(c, true);
        }
        return;
      case CommandReader::Kind::Receipt:
        StartKeeping(c);
        owner_.events_.NoteReceipt(c.reader.TakeBytes(), Ticket(c));
        return;
      case CommandReader::Kind::InstallJob:
        owner_.events_.RemoteInstallJob(c.reader.TakeBytes(), c.peer);
        break;
      case CommandReader::Kind::Backup:
        // A flag file that cannot be written does not stop the backup.
        WriteBackupFlag();
        owner_.events_.StartBackup();
        break;
      case CommandReader::Kind::Unknown:
        break;
    }
    Taken(c);
  }

  // The next wait may last as long as the budget allows for the next piece.
  void Schedule(Connection& c) {
    const std::size_t next = static_cast<std::size_t>(std::min<std::uint64_t>(c.reader.Due(), kPiece));
    Due(c, c.since + std::chrono::milliseconds(c.budget.waitAllowanceMs(next)));
  }
  void Due(Connection& c, Clock::time_point at) {
    Unschedule(c);
    c.due = deadlines_.emplace(at, &c);
  }
  void Unschedule(Connection& c) {
    if (c.due != deadlines_.end()) deadlines_.erase(c.due);
    c.due = deadlines_.end();
  }

  // What the connection keeps in memory, in the owner's total: a note
  // waiting to be kept holds what it held when it was whole.
  void Account(Connection& c) {
    const std::size_t held = c.state == State::Reading ? c.reader.Held() : c.state == State::Keeping ? c.held : 0;
    const std::size_t total = owner_.held_ + held - c.held;
    owner_.held_ = total;
    owner_.peak_ = std::max(owner_.peak_.load(), total);
    if (held < c.held) freed_ += c.held - held;
    c.held = held;
  }

  void CutShort(Connection& c, int error) {
    c.reader.LogCutShort(error);
    Close(c, true);
  }

  // ---- notes waiting to be kept ----

  // The note went to be kept: its connection keeps its place, reads
  // nothing more and has no deadline; it waits for the ticket's answer.
  void StartKeeping(Connection& c) {
    Unschedule(c);
    ::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, c.sock.fd(), nullptr);
    ++keeping_;
    ++owner_.keeping_;
    keepingHeld_ += c.held;
    c.state = State::Keeping;
    Account(c);
    Pause(Clock::now());
  }

  NoteTicket Ticket(const Connection& c) const {
    return NoteTicket([answers = owner_.answers_, id = c.id](bool kept) { answers->Put(id, kept); });
  }

  Connection* Keeping(std::uint64_t id) {
    for (Connection& c : connections_)
      if (c.id == id && c.state == State::Keeping) return &c;
    return nullptr;
  }

  // A kept note is taken; one not kept is refused. Either way its memory
  // is free again, and reading may go on.
  void TakeAnswers() {
    std::vector<std::pair<std::uint64_t, bool>> answers = owner_.answers_->Take();
    if (answers.empty()) return;
    for (auto [id, kept] : answers) {
      Connection* c = Keeping(id);
      if (!c) continue;
      if (kept) Taken(*c);
      else Close(*c, true);
    }
    memoryAwaitsKeeping_ = false;
    Pause(Clock::now());
  }

  // Reading stops while notes wait beyond the bound, or while memory a
  // connection needs is held by notes that wait; the connections being read
  // are left alone meanwhile, and their time starts again when it goes on.
  void Pause(Clock::time_point now) {
    const bool pause = keeping_ >= limits_.maxKeeping || memoryAwaitsKeeping_;
    if (pause == paused_) return;
    paused_ = pause;
    for (Connection& c : connections_) {
      if (c.state != State::Reading) continue;
      if (pause) {
        Unschedule(c);
        ::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, c.sock.fd(), nullptr);
      } else if (Watch(c.sock.fd(), &c)) {
        c.since = now;
        Schedule(c);
      } else {
        Close(c, true);
      }
    }
  }

  // ---- the end of a connection ----

  // The command was taken: the close is an orderly one, after the peer's.
  void Taken(Connection& c) {
    ResetOnClose(c.sock, false);
    ::shutdown(c.sock.fd(), SHUT_WR);
    if (c.state == State::Keeping) {
      --keeping_;
      --owner_.keeping_;
      keepingHeld_ -= c.held;
      Watch(c.sock.fd(), &c);
    }
    c.state = State::Draining;
    c.reader = CommandReader(limits_.caps);
    Account(c);
    Due(c, Clock::now() + kDrainTime);
  }

  void DrainSome(Connection& c) {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      ssize_t got = ::recv(c.sock.fd(), buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return Close(c, false);
    }
  }

  // At the end there is no time to wait for the peer: what it has sent is
  // read, then the connection closes.
  // At the end there is no next turn: what one turn reads, then the close.
  void DrainNow(Connection& c) {
    DrainSome(c);
    if (c.state != State::Closed) Close(c, false);
  }

  void Expire(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      Connection& c = *deadlines_.begin()->second;
      if (c.state == State::Reading)
        CutShort(c, ETIMEDOUT);
      else
        Close(c, c.state != State::Draining);
    }
  }

  // `reset`: the command was not taken, and the peer is told so.
  void Close(Connection& c, bool reset) {
    Unschedule(c);
    ::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, c.sock.fd(), nullptr);
    if (reset)
      c.sock.abort();
    else
      c.sock.close();
    if (c.state == State::Waiting) {
      --waiting_;
      --owner_.waiting_;
    } else {
      if (c.state == State::Keeping) {
        --keeping_;
        --owner_.keeping_;
        keepingHeld_ -= c.held;
      }
      --placed_;
      --owner_.open_;
    }
    c.state = State::Closed;
    c.reader = CommandReader(limits_.caps);
    Account(c);
    anyClosed_ = true;
  }

  // Freed only between rounds of events: a later event of the same round
  // may still name a connection closed earlier in it. Memory that large
  // commands held goes back to the system.
  void Reap() {
    if (!anyClosed_) return;
    connections_.remove_if([](const Connection& c) { return c.state == State::Closed; });
    anyClosed_ = false;
    if (freed_ >= kLargeFree) {
      ReturnFreedMemory();
      freed_ = 0;
    }
  }

  CommandListener& owner_;
  const CommandLimits& limits_;
  const RoomRules rules_;
  Socket listen_;
  Socket epoll_;
  std::list<Connection> connections_;  // in the order they were accepted
  std::multimap<Clock::time_point, Connection*> deadlines_;
  std::size_t placed_ = 0;       // being read, kept or drained
  std::size_t waiting_ = 0;      // waiting for a place
  std::size_t keeping_ = 0;      // notes waiting for their tickets
  std::size_t keepingHeld_ = 0;  // the memory they hold
  std::size_t freed_ = 0;        // bytes freed since memory was last given back
  std::uint64_t lastId_ = 0;
  bool paused_ = false;               // reading waits for notes to be kept
  bool memoryAwaitsKeeping_ = false;  // a connection needs memory that they hold
  bool anyClosed_ = false;
  std::optional<Clock::time_point> resumeAccepting_;
  std::optional<Clock::time_point> recheckPlaces_;
  std::uint8_t buffer_[kPiece];
};

CommandListener::CommandListener(const ServerAddress& server, LinkEvents& events, CommandLimits limits)
    : server_(server), events_(events), limits_(limits) {}

CommandListener::~CommandListener() { stop(); }

bool CommandListener::start(std::uint16_t port) {
  OpenStage stage{};
  Socket listen = BindTcp(port ? port : Net().clientCommandPort, &stage);
  if (!listen) {
    WriteErrorLog(stage == OpenStage::Bind ? "Socket Error! Unable to Bind Message Socket!"
                                           : "Socket Error! Unable to Create Message Socket!",
                  errno);
    return false;
  }
  if (::listen(listen.fd(), kListenBacklog) != 0) {
    WriteErrorLog("Socket Error! Unable to Listen, Message Socket!", errno);
    return false;
  }
  port_ = LocalPort(listen);
  // Accepting never waits: a connection that went between the event and
  // the accept must not hold the thread that reads every other.
  ::fcntl(listen.fd(), F_SETFL, ::fcntl(listen.fd(), F_GETFL) | O_NONBLOCK);
  Socket epoll(::epoll_create1(EPOLL_CLOEXEC));
  auto loop = std::make_unique<Loop>(*this, std::move(listen), std::move(epoll));
  if (!wake_.ok() || !loop->Start()) {
    WriteErrorLog("Socket Error! Unable to Create Message Socket!", errno);
    return false;
  }
  answers_ = std::make_shared<Answers>(wake_);
  loop_ = std::move(loop);
  server_.WatchChanges(&wake_);
  thread_ = std::thread([this] { loop_->Run(); });
  return true;
}

void CommandListener::stop(const std::function<void()>& last) {
  stopping_ = true;
  wake_.signal();
  if (thread_.joinable()) thread_.join();
  if (loop_) {
    server_.WatchChanges(nullptr);
    if (last) last();
    answers_->Close();
    loop_->Finish();
  }
  loop_.reset();
}

}  // namespace ostrel
