// The command port's one thread: accepting, the server check, reading every
// connection within its budget, and handing whole commands over.
#include "console/core/link/commandlistener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <list>
#include <map>
#include <optional>

#include "console/core/backup.h"
#include "console/core/errorlog.h"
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
      .pace = {.idleMs = 20'000, .graceMs = 10'000, .minBytesPerSecond = 32 * 1024},
      // The server relays one note at a time; a few more carry its receipts,
      // jobs and backups.
      .maxConnections = 64,
  };
}

class CommandListener::Loop {
 public:
  Loop(CommandListener& owner, Socket listen, Socket epoll)
      : owner_(owner), limits_(owner.limits_), listen_(std::move(listen)), epoll_(std::move(epoll)) {}

  bool Watch(int fd, void* key, std::uint32_t events = EPOLLIN) {
    epoll_event e{};
    e.events = events;
    e.data.ptr = key;
    return ::epoll_ctl(epoll_.fd(), EPOLL_CTL_ADD, fd, &e) == 0;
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
      Reap();
    }
  }

 private:
  struct Connection {
    Socket sock;
    std::uint32_t peer = 0;
    CommandReader reader;
    TransferBudget budget;
    Clock::time_point since;  // when the wait for the peer began
    std::multimap<Clock::time_point, Connection*>::iterator due;
    std::uint64_t received = 0;
    std::size_t held = 0;
    bool draining = false;
    bool closed = false;
  };

  void Dispatch(void* key) {
    if (key == &owner_.wake_) {
      std::uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(owner_.wake_.fd(), &count, sizeof count);
      CloseUnfollowed();
    } else if (key == &listen_) {
      AcceptSome();
    } else if (auto* c = static_cast<Connection*>(key); !c->closed) {
      if (c->draining)
        DrainSome(*c);
      else
        ReadSome(*c);
    }
  }

  int TimeoutMs() const {
    std::optional<Clock::time_point> next = resumeAccepting_;
    if (!deadlines_.empty() && (!next || deadlines_.begin()->first < *next)) next = deadlines_.begin()->first;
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
      // Only the server the link follows may send commands.
      if (peer.sin_addr.s_addr == owner_.server_.addr()) Admit(std::move(sock), peer.sin_addr.s_addr);
    }
  }

  void Accepting(bool on) {
    epoll_event e{};
    e.events = on ? std::uint32_t{EPOLLIN} : 0u;
    e.data.ptr = &listen_;
    ::epoll_ctl(epoll_.fd(), EPOLL_CTL_MOD, listen_.fd(), &e);
    resumeAccepting_ = on ? std::nullopt : std::optional(Clock::now() + kAcceptPause);
  }

  void Admit(Socket sock, std::uint32_t peer) {
    if (live_ >= limits_.maxConnections) MakeRoom();
    Connection& c = connections_.emplace_back(Connection{std::move(sock), peer, CommandReader(limits_.caps),
                                                         TransferBudget(limits_.pace), Clock::now(), deadlines_.end()});
    if (!Watch(c.sock.fd(), &c)) {
      c.closed = true;
      anyClosed_ = true;
      return;
    }
    ++live_;
    ++owner_.open_;
    Schedule(c);
  }

  // The connection that has sent the least (the oldest of those) goes; one
  // that is only being drained goes first.
  void MakeRoom() {
    Connection* least = nullptr;
    for (Connection& c : connections_) {
      if (c.closed) continue;
      if (c.draining) return Close(c);
      if (!least || c.received < least->received) least = &c;
    }
    if (least) CutShort(*least, ECONNABORTED);
  }

  // When the link follows another server, the old one's commands end.
  void CloseUnfollowed() {
    const std::uint32_t server = owner_.server_.addr();
    for (Connection& c : connections_)
      if (!c.closed && c.peer != server) Close(c);
  }

  // ---- reading ----

  void ReadSome(Connection& c) {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(c.reader.Due(), kPiece));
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

  // False once the command is whole or refused.
  bool Arrived(Connection& c, std::size_t n) {
    const Clock::time_point now = Clock::now();
    c.budget.waited(now - c.since);
    c.budget.moved(n);
    c.since = now;
    c.received += n;
    owner_.received_ += n;
    c.reader.Take({buffer_, n});
    if (c.reader.Whole()) HandOver(c);
    if (c.reader.Whole() || c.reader.Refused()) {
      StartDrain(c);
      return false;
    }
    Account(c);
    Schedule(c);
    return true;
  }

  void HandOver(Connection& c) {
    switch (c.reader.kind()) {
      case CommandReader::Kind::Note:
        if (std::optional<ForwardedNote> note = c.reader.TakeNote()) owner_.events_.NoteReceived(std::move(*note));
        break;
      case CommandReader::Kind::Receipt:
        owner_.events_.NoteReceipt(c.reader.TakeBytes());
        break;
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
  }

  // The next wait may last as long as the budget allows for the next piece.
  void Schedule(Connection& c) {
    const std::size_t next = static_cast<std::size_t>(std::min<std::uint64_t>(c.reader.Due(), kPiece));
    Due(c, c.since + std::chrono::milliseconds(c.budget.waitAllowanceMs(next)));
  }
  void Due(Connection& c, Clock::time_point at) {
    if (c.due != deadlines_.end()) deadlines_.erase(c.due);
    c.due = deadlines_.emplace(at, &c);
  }

  // What the connection keeps in memory, in the owner's total.
  void Account(Connection& c) {
    const std::size_t held = c.closed || c.draining ? 0 : c.reader.Held();
    owner_.held_ += held;
    owner_.held_ -= c.held;
    c.held = held;
  }

  void CutShort(Connection& c, int error) {
    c.reader.LogCutShort(error);
    Close(c);
  }

  // ---- the end of a connection ----

  void StartDrain(Connection& c) {
    ::shutdown(c.sock.fd(), SHUT_WR);
    c.draining = true;
    c.reader = CommandReader(limits_.caps);
    Account(c);
    Due(c, Clock::now() + kDrainTime);
  }

  void DrainSome(Connection& c) {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      ssize_t got = ::recv(c.sock.fd(), buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return Close(c);
    }
  }

  void Expire(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      Connection& c = *deadlines_.begin()->second;
      if (c.draining)
        Close(c);
      else
        CutShort(c, ETIMEDOUT);
    }
  }

  void Close(Connection& c) {
    if (c.due != deadlines_.end()) deadlines_.erase(c.due);
    c.due = deadlines_.end();
    ::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, c.sock.fd(), nullptr);
    c.sock.close();
    c.closed = true;
    Account(c);
    --live_;
    --owner_.open_;
    anyClosed_ = true;
  }

  // Freed only between rounds of events: a later event of the same round
  // may still name a connection closed earlier in it.
  void Reap() {
    if (!anyClosed_) return;
    connections_.remove_if([](const Connection& c) { return c.closed; });
    anyClosed_ = false;
  }

  CommandListener& owner_;
  const CommandLimits& limits_;
  Socket listen_;
  Socket epoll_;
  std::list<Connection> connections_;  // in the order they were accepted
  std::multimap<Clock::time_point, Connection*> deadlines_;
  std::size_t live_ = 0;
  bool anyClosed_ = false;
  std::optional<Clock::time_point> resumeAccepting_;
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
  loop_ = std::move(loop);
  server_.WatchChanges(&wake_);
  thread_ = std::thread([this] { loop_->Run(); });
  return true;
}

void CommandListener::stop() {
  stopping_ = true;
  wake_.signal();
  if (thread_.joinable()) thread_.join();
  if (loop_) server_.WatchChanges(nullptr);
  loop_.reset();
}

}  // namespace ostrel
