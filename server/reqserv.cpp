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
  // The socket's own receive time-out bounds every wait.
  return ReceiveData(sock, buf, n, -1) == static_cast<long>(n);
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
    RequestRoute{GETVERSION, "GETVERSION request; Client = %s\n", true, &ServeVersion},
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

void PerformActionOnRequest(Connection& conn) {
  std::uint16_t code = 0;
  if (!conn.readU16(code)) {
    ERROR_RECORD("Unable to read request", conn.peerText);
    ErrorHandler(SEV_WARNING, "Unable to read request", ERRSRC_CRT, errno);
  } else if (const RequestRoute* route = FindRoute(code); !route) {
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
        // Shorter than a code: not a message. Longer: a failed receive.
        if (d.size > 2) {
          ERROR_RECORD("Recvfrom failed", Dotted(d.from.addr));
          ErrorHandler(SEV_WARNING, "Recvfrom failed", ERRSRC_NONE, 0);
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
  OpenStage stage = OpenStage::Socket;
  listen_ = BindTcp(net_.serverRequestPort, &stage);
  if (!listen_) return stage == OpenStage::Socket ? StartError::Socket : StartError::Bind;
  int attempts = 0;
  while (::listen(listen_.fd(), 128) != 0) {
    if (++attempts == 20) return StartError::Listen;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Accepted sockets inherit these time-outs; the listener itself never
  // blocks, so the accept loop can also wait for its stop signal.
  SetIoTimeouts(listen_, kIoTimeoutMs);
  ::fcntl(listen_.fd(), F_SETFL, ::fcntl(listen_.fd(), F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { HandleRequest(); });
  return StartError::None;
}

void RequestListener::stop() {
  if (!thread_.joinable()) return;
  {
    // The accept thread may be waiting for a free slot rather than in poll().
    std::lock_guard<std::mutex> guard(lock_);
    stopSource_.request_stop();
    changed_.notify_all();
  }
  wake_.signal();
  thread_.join();
  std::unique_lock<std::mutex> guard(lock_);
  stopping_ = true;
  for (const auto& conn : pending_) activeFds_.erase(conn->sock.fd());
  active_ -= static_cast<int>(pending_.size());
  pending_.clear();
  for (int fd : activeFds_) ::shutdown(fd, SHUT_RDWR);
  work_.notify_all();
  changed_.wait(guard, [this] { return active_ == 0 && threads_ == 0; });
  listen_.close();
}

int RequestListener::activeConnections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return active_;
}

void RequestListener::HandleRequest() {
  while (acceptOne()) {
  }
}

namespace {

// Linux hands pending network errors of a new connection to accept(); they
// concern that connection, not the listener, and are retried like a reset one.
bool TransientAcceptError(int err) {
  switch (err) {
    case ECONNABORTED: case EINTR: case EPROTO: case EAGAIN: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
      return true;
    default:
      return false;
  }
}

bool ResourceAcceptError(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

}  // namespace

bool RequestListener::acceptOne() {
  {
    // Past the cap, connections wait in the listen queue until a thread ends.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return active_ < kMaxConnections || stopSource_.stop_requested(); });
  }
  if (stopSource_.stop_requested()) return false;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  Socket sock(::accept4(listen_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
  if (!sock && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    // Nothing waiting: sleep until a connection or the stop signal comes.
    pollfd fds[2] = {{listen_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return errno == EINTR;
    return !(fds[1].revents & POLLIN);
  }
  if (stopSource_.stop_requested()) return false;
  if (!sock) {
    int err = errno;
    if (TransientAcceptError(err)) return true;
    ERROR_RECORD("accept() error", "");
    if (ResourceAcceptError(err)) {
      ErrorHandler(SEV_WARNING, "accept() error", ERRSRC_CRT, err);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return true;
    }
    ErrorHandler(SEV_FATAL, "accept() error", ERRSRC_CRT, err);
    return false;
  }
  serve(std::move(sock), peer.sin_addr.s_addr);
  return true;
}

void RequestListener::serve(Socket sock, std::uint32_t peer) {
  auto conn = std::make_shared<Connection>();
  conn->peer = peer;
  conn->peerText = Dotted(peer);
  conn->stop = stopSource_.get_token();
  conn->resolver = &resolver_;
  int fd = sock.fd();
  conn->sock = std::move(sock);
  std::unique_lock<std::mutex> guard(lock_);
  ++active_;
  activeFds_.insert(fd);
  pending_.push_back(conn);
  if (static_cast<int>(pending_.size()) <= idle_) {
    work_.notify_one();
    return;
  }
  try {
    std::thread([this] { worker(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    ERROR_RECORD("PerformActionOnRequest creation failed", conn->peerText);
    ErrorHandler(SEV_WARNING, "PerformActionOnRequest creation failed", ERRSRC_CRT, errno);
    if (threads_ == 0) {  // nobody will take it: close it
      pending_.pop_back();
      --active_;
      activeFds_.erase(fd);
    }
  }
}

void RequestListener::worker() {
  constexpr auto kIdleLife = std::chrono::seconds(30);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    ++idle_;
    bool got = work_.wait_for(guard, kIdleLife, [this] { return stopping_ || !pending_.empty(); });
    --idle_;
    if (stopping_ || !got) break;
    std::shared_ptr<Connection> conn = std::move(pending_.front());
    pending_.pop_front();
    guard.unlock();
    PerformActionOnRequest(*conn);
    int fd = conn->sock.fd();
    guard.lock();
    // The descriptor leaves the active set before it is closed, so stop()
    // never shuts down a number that a new connection reuses.
    --active_;
    activeFds_.erase(fd);
    changed_.notify_all();
    guard.unlock();
    conn.reset();
    guard.lock();
  }
  --threads_;
  changed_.notify_all();
}

}  // namespace ostrel::server
