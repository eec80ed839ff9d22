// Poll responder, request listener and request dispatcher.
#include "server/reqserv.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/clock.h"
#include "platform/textcodec.h"
#include "protocol/bytes.h"
#include "protocol/codes.h"
#include "server/database.h"
#include "server/error.h"
#include "server/msgprcs.h"
#include "server/query.h"
#include "server/server.h"
#include "server/swinfo.h"
#include "server/syslist.h"
#include "server/usrinfo.h"

namespace ostrel::server {

// ---- Connections -------------------------------------------------------------

bool Connection::read(void* buf, std::size_t n) const {
  // A failed read leaves its error for the record: 0 when the peer closed first.
  long got = ReceiveData(sock, buf, n, budget);
  if (got == static_cast<long>(n)) return true;
  errno = got < 0 ? static_cast<int>(-got) : 0;
  return false;
}

bool Connection::readU16(std::uint16_t& v) const {
  std::uint8_t b[2];
  if (!read(b, 2)) return false;
  v = LoadU16(b);
  return true;
}

bool Connection::readU32(std::uint32_t& v) const {
  std::uint8_t b[4];
  if (!read(b, 4)) return false;
  ByteReader r(b);
  v = r.u32();
  return true;
}

int SendErrorCodeToClient(const Connection& conn, std::uint16_t code, std::uint16_t result) {
  std::uint8_t buf[4];
  StoreU16(buf, code);
  StoreU16(buf + 2, result);
  if (!conn.send(buf, sizeof buf)) {
    ERROR_RECORD("Unable to send error code to the client", conn.peerText);
    ErrorHandler(SEV_WARNING, "Unable to send error code to the client", ERRSRC_CRT, errno);
    return 0;
  }
  return sizeof buf;
}

// ---- The dispatch table --------------------------------------------------------

namespace {

void ServeVersion(Connection& conn) {
  std::uint8_t reply[2];
  StoreU16(reply, SERVER_VERSION);
  if (!conn.send(reply, sizeof reply)) {
    ERROR_RECORD("Unable to send version", conn.peerText);
    ErrorHandler(SEV_WARNING, "Unable to send version", ERRSRC_CRT, errno);
    return;
  }
  LogPrintf(Log::Server, "Sent server version to: %s\n", conn.peerText.c_str());
}

// Requests are read and answered by the module that owns their store. The
// report upload, state report, note relay, query, licence requests and
// machine answers take their rows here as their modules join the server.
constexpr std::array kRoutes{
    RequestRoute{MESSAGE, "MESSAGE request; Client = %s\n", true, &HandleMessageRequest},
    RequestRoute{QUERY_REQUEST, "QUERY_REQUEST request; Client = %s\n", true, &ServeQuery},
    RequestRoute{GETSYSINFO, "GETSYSINFO request; Client = %s\n", false, &HandleReportUpload},
    RequestRoute{GETSYSSTATE, "GETSYSSTATE request; Client = %s\n", false, &HandleStateReport},
    RequestRoute{GETVERSION, "GETVERSION request; Client = %s\n", true, &ServeVersion, true},
    RequestRoute{MACHINE_STATUS, "MACHINE_STATUS request; Client = %s\n", true, &HandleMachineStatus},
    RequestRoute{MACHINE_INFO, "MACHINE_INFO request; Client = %s\n", true, &HandleMachineInfo},
    RequestRoute{API_MESSAGE, "API_MESSAGE request; Client = %s\n", true, &HandleApiMessageRequest},
    RequestRoute{GET_SOFTWARE_INFO, "GET_SOFTWARE_INFO request; Client = %s\n", true, &ServeGetSoftwareInfo},
    RequestRoute{SET_SOFTWARE_INFO, "SET_SOFTWARE_INFO request; Client = %s\n", true, &ServeSetSoftwareInfo},
    RequestRoute{AUTHENTICATE, "AUTHENTICATE request; Client = %s\n", true, &ServeAuthenticate},
    // Codes the server accepts and closes at once, reading and logging nothing.
    RequestRoute{COPY_EXECUTE_APP, nullptr, false, nullptr},
    RequestRoute{COPY_EXECUTE_APP_ACK, nullptr, false, nullptr},
    RequestRoute{RESERVED_REQUEST_2003, nullptr, false, nullptr},
    RequestRoute{RESERVED_REQUEST_2010, nullptr, false, nullptr},
    RequestRoute{RESERVED_REQUEST_2011, nullptr, false, nullptr},
};

}  // namespace

const RequestRoute* FindRoute(std::uint16_t code) {
  auto it = std::find_if(kRoutes.begin(), kRoutes.end(), [code](const RequestRoute& r) { return r.code == code; });
  return it == kRoutes.end() ? nullptr : &*it;
}

void PerformActionOnRequest(Connection& conn, std::uint16_t code) {
  if (const RequestRoute* route = FindRoute(code); !route) {
    ERROR_RECORD("Invalid request", conn.peerText);
  } else if (route->handler) {
    LogPrintf(Log::Client, route->clientLogLine, conn.peerText.c_str());
    if (!route->waitsForReady || Ready().wait(conn.stop)) route->handler(conn);
  }
  // Shut down here; the descriptor itself closes with the connection record.
  conn.sock.shutdownBoth();
}

// ---- Poll responder ------------------------------------------------------------

bool PollResponder::start() {
  // Stopping wakes the responder through this descriptor.
  if (!wake_.ok()) return false;
  sock_ = OpenUdp(bindPort_, false);
  if (!sock_) return false;
  thread_ = std::thread([this] { HandlePollRequest(); });
  followUp_ = std::jthread([this](std::stop_token stop) { followUpClientPolls(stop); });
  return true;
}

void PollResponder::stop() {
  if (thread_.joinable()) {
    wake_.signal();
    thread_.join();
  }
  if (followUp_.joinable()) {
    followUp_.request_stop();
    queueChanged_.notify_all();
    followUp_.join();
  }
  sock_.close();
}

void PollResponder::HandlePollRequest() {
  for (;;) {
    Datagram d = ReceiveCode(sock_, -1, &wake_);
    switch (d.status) {
      case RecvStatus::Woken: return;
      case RecvStatus::Code: handle(d); break;
      case RecvStatus::WrongSize:
        // Shorter than a code: not a message. Longer: not one either, and
        // the record says so rather than blame the receive.
        if (d.size > 2) {
          ERROR_RECORD("Datagram longer than a message code", Dotted(d.from.addr));
          ErrorHandler(SEV_WARNING, "Datagram longer than a message code", ERRSRC_NONE, 0);
        }
        break;
      case RecvStatus::Error:
        ERROR_RECORD("Recvfrom failed", Dotted(d.from.addr));
        ErrorHandler(SEV_WARNING, "Recvfrom failed", ERRSRC_CRT, errno);
        break;
      case RecvStatus::TimedOut: break;
    }
  }
}

void PollResponder::handle(const Datagram& d) {
  std::string from = Dotted(d.from.addr);
  switch (d.code) {
    case CLIENT_POLL:
      if (!Ready().isSet()) return;
      SendCode(sock_, d.from, SERVER_REPLY);
      LogPrintf(Log::Client, "Client: %s: Polled for server. REPLIED. Time: %s", from.c_str(), CtimeText().c_str());
      enqueueFollowUp(d.from.addr);
      return;
    case CLIENT_DOWN: {
      if (!Ready().isSet()) return;
      auto name = SysList().GetSystemNameByIP(d.from.addr);
      LogPrintf(Log::Client, "Client going down. SystemName = %s\n",
                name ? EscapeControl(*name).c_str() : "(null)");
      SysList().ModifySystemState(d.from.addr, SYS_UP_NO_CLIENT);
      return;
    }
    case API_POLL:
      if (!Ready().isSet()) return;
      SendCode(sock_, d.from, API_POLL_REPLY);
      LogPrintf(Log::Client, "Client: %s: Polled for server. REPLIED. Time: %s", from.c_str(), CtimeText().c_str());
      return;
    case SERVER_POLL:
      // Answered at any time, to the poll port of the starting server.
      SendCode(sock_, {d.from.addr, net_.serverPollPort}, SERVER_REPLY);
      LogPrintf(Log::Server, "Server: %s: Polled for server. REPLIED. Time: %s", from.c_str(), CtimeText().c_str());
      return;
    default:
      ERROR_RECORD("Invalid REQUEST received", from);
  }
}

void PollResponder::enqueueFollowUp(std::uint32_t addr) {
  constexpr std::size_t kMaxQueued = 1024;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    // A console polls again in 10 s; a flood must not grow the queue without end.
    if (queue_.size() >= kMaxQueued) return;
    queue_.push_back(addr);
  }
  queueChanged_.notify_one();
}

// The thread's own token: followUp_ may not be assigned yet when it starts.
void PollResponder::followUpClientPolls(std::stop_token stop) {
  for (;;) {
    std::uint32_t addr;
    {
      std::unique_lock<std::mutex> guard(queueLock_);
      if (!queueChanged_.wait(guard, stop, [this] { return !queue_.empty(); })) return;
      addr = queue_.front();
      queue_.pop_front();
    }
    std::optional<HostEntry> host = resolver_.reverse(addr);
    if (!host) {
      ERROR_RECORD("Error getting host entry for", Dotted(addr));
      ErrorHandler(SEV_WARNING, "Error getting host entry for", ERRSRC_NONE, 0);
      continue;
    }
    SysList().InsertToSystemList(ShortHostName(host->name), host->addresses, SYS_CLIENT_RUNNING, "", "",
                                 Addresses::Replace);
    SendBroadcastMessage(GETSYSINFO, net_.clientPollPort, HostOrder(addr));
  }
}

// ---- Request listener ------------------------------------------------------------

RequestListener::StartError RequestListener::start() {
  // Stopping wakes the listener through this descriptor; without it stop()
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
  // blocks, so that its thread can also wait for codes and the stop signal.
  int flags = ::fcntl(listen_.fd(), F_GETFL);
  if (!SetIoTimeouts(listen_, kIoTimeoutMs) || flags < 0 || ::fcntl(listen_.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
    int err = errno;
    listen_.close();
    errno = err;
    return StartError::Option;
  }
  thread_ = std::thread([this] { HandleRequest(); });
  return StartError::None;
}

void RequestListener::stop() {
  if (!thread_.joinable()) return;
  stopSource_.request_stop();
  wake_.signal();
  thread_.join();
  std::unique_lock<std::mutex> guard(lock_);
  stopping_ = true;
  for (; !pending_.empty(); pending_.pop_front()) releaseLocked(*pending_.front().conn);
  for (int fd : servedFds_) ::shutdown(fd, SHUT_RDWR);
  work_.notify_all();
  changed_.wait(guard, [this] { return open_ == 0 && threads_ == 0; });
  listen_.close();
}

int RequestListener::activeConnections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

void RequestListener::HandleRequest() {
  std::vector<Arriving> arriving;
  while (pollOnce(arriving)) {
  }
  for (Arriving& a : arriving) release(*a.conn);
}

namespace {

// How long poll() may sleep before the deadline; 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

// One round of the listener: waits for new connections, for the codes of
// those that came, and for the stop signal. False once stopped.
bool RequestListener::pollOnce(std::vector<Arriving>& arriving) {
  // At the cap new connections wait in the listen queue; look again shortly.
  bool room = activeConnections() < limits_.maxOpen;
  auto now = std::chrono::steady_clock::now();
  int timeout = room ? -1 : 100;
  std::vector<pollfd> fds{{wake_.fd(), POLLIN, 0}, {listen_.fd(), static_cast<short>(room ? POLLIN : 0), 0}};
  for (const Arriving& a : arriving) {
    fds.push_back({a.conn->sock.fd(), POLLIN, 0});
    int left = MillisecondsUntil(a.deadline, now);
    timeout = timeout < 0 ? left : std::min(timeout, left);
  }
  if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
    ERROR_RECORD("poll() error", "");
    ErrorHandler(SEV_WARNING, "poll() error", ERRSRC_CRT, errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if ((fds[0].revents & POLLIN) || stopSource_.stop_requested()) return false;
  now = std::chrono::steady_clock::now();
  std::vector<Arriving> waiting;
  for (std::size_t i = 0; i < arriving.size(); ++i) {
    Arriving& a = arriving[i];
    if (fds[i + 2].revents != 0 && readCode(a)) continue;
    if (now >= a.deadline) {
      refuse(a, "Unable to read request", ETIMEDOUT);
      continue;
    }
    waiting.push_back(std::move(a));
  }
  arriving.swap(waiting);
  if (fds[1].revents & POLLIN) acceptWaiting(arriving);
  return true;
}

void RequestListener::acceptWaiting(std::vector<Arriving>& arriving) {
  while (activeConnections() < limits_.maxOpen) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    Socket sock(::accept4(listen_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
    if (!sock) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) return;
      if (IsTransientAcceptError(err)) continue;
      ERROR_RECORD("accept() error", "");
      if (!IsResourceAcceptError(err)) {
        ErrorHandler(SEV_FATAL, "accept() error", ERRSRC_CRT, err);
        return;
      }
      ErrorHandler(SEV_WARNING, "accept() error", ERRSRC_CRT, err);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return;
    }
    auto conn = std::make_shared<Connection>();
    conn->peer = peer.sin_addr.s_addr;
    conn->peerText = Dotted(conn->peer);
    conn->stop = stopSource_.get_token();
    conn->resolver = &resolver_;
    conn->budget = TransferBudget(limits_.pace);
    conn->sock = std::move(sock);
    {
      std::lock_guard<std::mutex> guard(lock_);
      int& fromPeer = perAddress_[conn->peer];
      if (fromPeer < limits_.maxPerAddress) {
        ++fromPeer;
        ++open_;
      } else {
        conn->sock.close();  // one address has its share: this one goes at once
      }
    }
    if (!conn->sock) {
      ERROR_RECORD("Too many connections from one address", conn->peerText);
      ErrorHandler(SEV_WARNING, "Too many connections from one address", ERRSRC_NONE, 0);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    Arriving a{conn, {}, 0, now, now + std::chrono::milliseconds(conn->budget.waitAllowanceMs(2))};
    if (!readCode(a)) arriving.push_back(std::move(a));
  }
}

// Reads what has come of the code; true once the connection has left the
// listener's hands (dispatched or closed).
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

void RequestListener::refuse(const Arriving& a, const char* message, int error) {
  errno = error;
  ERROR_RECORD(message, a.conn->peerText);
  ErrorHandler(SEV_WARNING, message, ERRSRC_CRT, error);
  a.conn->sock.shutdownBoth();
  release(*a.conn);
}

void RequestListener::dispatch(std::shared_ptr<Connection> conn, std::uint16_t code) {
  const RequestRoute* route = FindRoute(code);
  // What takes neither a wait nor a store is done here and now: an unknown
  // code, a code closed at once, and a version asked of a ready server.
  if (!route || !route->handler || (route->answeredByListener && Ready().isSet())) {
    PerformActionOnRequest(*conn, code);
    release(*conn);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  pending_.push_back({std::move(conn), code});
  if (static_cast<int>(pending_.size()) <= idle_) {
    work_.notify_one();
    return;
  }
  // With every thread busy the request waits for the first that finishes.
  if (threads_ >= limits_.maxServed) return;
  try {
    std::thread([this] { worker(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    ERROR_RECORD("PerformActionOnRequest creation failed", pending_.back().conn->peerText);
    ErrorHandler(SEV_WARNING, "PerformActionOnRequest creation failed", ERRSRC_CRT, errno);
    if (threads_ == 0) {  // nobody will take it: close it
      releaseLocked(*pending_.back().conn);
      pending_.pop_back();
    }
  }
}

void RequestListener::release(const Connection& conn) {
  std::lock_guard<std::mutex> guard(lock_);
  releaseLocked(conn);
}

void RequestListener::releaseLocked(const Connection& conn) {
  --open_;
  if (auto it = perAddress_.find(conn.peer); it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
  changed_.notify_all();
}

void RequestListener::worker() {
  constexpr auto kIdleLife = std::chrono::seconds(30);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    ++idle_;
    bool got = work_.wait_for(guard, kIdleLife, [this] { return stopping_ || !pending_.empty(); });
    --idle_;
    if (stopping_ || !got) break;
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    int fd = p.conn->sock.fd();
    servedFds_.insert(fd);
    guard.unlock();
    PerformActionOnRequest(*p.conn, p.code);
    guard.lock();
    // The descriptor leaves the set before it is closed, so stop() never
    // shuts down a number that a new connection reuses.
    servedFds_.erase(fd);
    releaseLocked(*p.conn);
    guard.unlock();
    p.conn.reset();
    guard.lock();
  }
  --threads_;
  changed_.notify_all();
}

}  // namespace ostrel::server
