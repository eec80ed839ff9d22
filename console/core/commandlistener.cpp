// The command port: accepting, the server check, and reading each command.
#include "console/core/commandlistener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>

#include "console/core/backup.h"
#include "console/core/errorlog.h"
#include "platform/netsettings.h"
#include "protocol/codes.h"
#include "protocol/noterecord.h"

namespace ostrel {
namespace {

constexpr int kListenBacklog = 5;
constexpr std::size_t kNoteFieldsSize = 16;  // message ID, H, C, D

// The error-log code of a failed read: the socket error, or 0 when the
// server closed first.
int ReadError(long got) { return got < 0 ? static_cast<int>(-got) : 0; }

// The address of the connection's peer, network byte order; 0 when unknown.
std::uint32_t PeerAddress(const Socket& sock) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(sock.fd(), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return 0;
  return peer.sin_addr.s_addr;
}

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr char kReceiveFailed[] = "Socket Error! Unable to Receive, Message Socket!";

void ReadNote(const Socket& sock, const CommandLimits& limits, LinkEvents& events) {
  std::uint8_t fields[kNoteFieldsSize];
  long got = ReceiveData(sock, fields, sizeof fields, limits.idleTimeoutMs);
  if (got != static_cast<long>(sizeof fields)) {
    WriteErrorLog(kReceiveFailed, ReadError(got));
    return;
  }
  std::uint64_t h = LoadU32(fields + 4), c = LoadU32(fields + 8), d = LoadU32(fields + 12);
  // A size past its cap is refused like memory that cannot be had.
  if (h > NOTE_HEADER_MAX_SIZE || c > NOTE_RECORD_MAX_SIZE || d > limits.maxNoteBody) return;
  Bytes buffer;
  try {
    buffer.resize(kNoteFieldsSize + h + c + d);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::copy(fields, fields + kNoteFieldsSize, buffer.begin());
  std::size_t rest = buffer.size() - kNoteFieldsSize;
  got = ReceiveData(sock, buffer.data() + kNoteFieldsSize, rest, limits.idleTimeoutMs);
  if (got != static_cast<long>(rest)) {
    WriteErrorLog(kReceiveFailed, ReadError(got));
    return;
  }
  Drain(sock);
  events.NoteReceived(std::move(buffer));
}

// MESSAGE_ACK and COPY_EXECUTE_APP: u32 N, then N bytes.
struct CountedCommand {
  const char* lengthFailed;
  const char* allocationFailed;
  const char* bodyFailed;
};
constexpr CountedCommand kReceipt{"Socket Error! Unable to Receive ACK Message Socket!",
                                  "Unable to Allocate ACK Message Socket!",
                                  "Socket Error! Unable to Receive ACK, Message Socket!"};
constexpr CountedCommand kInstallJob{"Socket Error! Unable to Receive Remote Install Message Socket!",
                                     "Unable to Allocate Remote Install Message Socket!",
                                     "Socket Error! Unable to Receive Remote Install, Message Socket!"};

std::optional<Bytes> ReadCounted(const Socket& sock, const CountedCommand& texts, std::uint32_t cap, int idleTimeoutMs) {
  std::uint8_t count[4];
  long got = ReceiveData(sock, count, sizeof count, idleTimeoutMs);
  if (got != static_cast<long>(sizeof count)) {
    WriteErrorLog(texts.lengthFailed, ReadError(got));
    return std::nullopt;
  }
  std::uint32_t n = LoadU32(count);
  Bytes buffer;
  try {
    if (n > cap) throw std::bad_alloc();
    buffer.resize(n);
  } catch (const std::bad_alloc&) {
    WriteErrorLog(texts.allocationFailed, ENOMEM);
    return std::nullopt;
  }
  got = ReceiveData(sock, buffer.data(), n, idleTimeoutMs);
  if (got != static_cast<long>(n)) {
    WriteErrorLog(texts.bodyFailed, ReadError(got));
    return std::nullopt;
  }
  return buffer;
}

}  // namespace

CommandLimits CommandLimits::Defaults() {
  return {
      .maxNoteBody = NOTE_BODY_DEFAULT_MAX_SIZE,
      // A delivery report is the message ID, the version and three name lists.
      .maxReceipt = 6 + 3 * (2 + 0xFFFF),
      .maxInstallJob = 0xFFFF,
      .idleTimeoutMs = 20'000,
      .maxConnections = 16,
  };
}

void ServeCommand(const Socket& sock, const CommandLimits& limits, LinkEvents& events) {
  // Asked now: once the server has closed its side the answer may be gone.
  const std::uint32_t from = PeerAddress(sock);
  std::uint8_t code[2];
  long got = ReceiveData(sock, code, sizeof code, limits.idleTimeoutMs);
  if (got != static_cast<long>(sizeof code)) {
    WriteErrorLog(kReceiveFailed, ReadError(got));
    return;
  }
  switch (LoadU16(code)) {
    case MESSAGE:
      ReadNote(sock, limits, events);
      break;
    case MESSAGE_ACK:
      if (auto body = ReadCounted(sock, kReceipt, limits.maxReceipt, limits.idleTimeoutMs)) {
        Drain(sock);
        events.NoteReceipt(std::move(*body));
      }
      break;
    case COPY_EXECUTE_APP:
      if (auto body = ReadCounted(sock, kInstallJob, limits.maxInstallJob, limits.idleTimeoutMs)) {
        Drain(sock);
        events.RemoteInstallJob(std::move(*body), from);
      }
      break;
    case START_BACKUP:
      // A flag file that cannot be written does not stop the backup.
      WriteBackupFlag();
      Drain(sock);
      events.StartBackup();
      break;
    default:
      Drain(sock);
      break;
  }
}

CommandListener::CommandListener(const ServerAddress& server, LinkEvents& events, CommandLimits limits)
    : server_(server), events_(events), limits_(limits) {}

bool CommandListener::start(std::uint16_t port) {
  OpenStage stage{};
  listen_ = BindTcp(port ? port : Net().clientCommandPort, &stage);
  if (!listen_) {
    WriteErrorLog(stage == OpenStage::Bind ? "Socket Error! Unable to Bind Message Socket!"
                                           : "Socket Error! Unable to Create Message Socket!",
                  errno);
    return false;
  }
  if (::listen(listen_.fd(), kListenBacklog) != 0) {
    WriteErrorLog("Socket Error! Unable to Listen, Message Socket!", errno);
    listen_.close();
    return false;
  }
  port_ = LocalPort(listen_);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void CommandListener::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  wake_.signal();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> finishing;
  {
    std::unique_lock<std::mutex> guard(lock_);
    // A connection being read ends at once rather than at its idle time-out.
    for (Connection& c : connections_)
      if (!c.done && c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    finishing.splice(finishing.end(), connections_);
  }
  for (Connection& c : finishing)
    if (c.thread.joinable()) c.thread.join();
  listen_.close();
}

void CommandListener::acceptLoop() {
  while (!stopping_ && acceptOne()) {
  }
}

bool CommandListener::acceptOne() {
  {
    // Past the cap, connections wait in the listen queue until one is served.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return active_ < limits_.maxConnections || stopping_; });
  }
  reapFinished();
  pollfd fds[2] = {{listen_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0) return errno == EINTR;
  if (stopping_ || (fds[1].revents & POLLIN)) return false;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  Socket sock(::accept4(listen_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
  if (!sock) {
    int err = errno;
    if (IsTransientAcceptError(err)) return true;
    if (IsResourceAcceptError(err)) {
      // Out of descriptors or memory: wait a little rather than spin.
      WriteErrorLog("Socket Error! Unable to Accept, Message Socket!", err);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return true;
    }
    WriteErrorLog("Socket Error! Unable to Accept, Message Socket!", err);
    return false;
  }
  // Only the server the link follows may send commands.
  if (peer.sin_addr.s_addr != server_.addr()) return true;
  serve(std::move(sock));
  return true;
}

void CommandListener::serve(Socket sock) {
  std::lock_guard<std::mutex> guard(lock_);
  ++active_;
  connections_.emplace_back();
  Connection& c = connections_.back();
  c.fd = sock.fd();
  c.thread = std::thread([this, &c, s = std::move(sock)]() mutable {
    ServeCommand(s, limits_, events_);
    {
      // Closed only once stop() can no longer shut it down: the number
      // could belong to another socket by then.
      std::lock_guard<std::mutex> g(lock_);
      c.done = true;
      c.fd = -1;
      --active_;
    }
    s.close();
    changed_.notify_all();
  });
}

void CommandListener::reapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& c : finished) c.thread.join();
}

}  // namespace ostrel
