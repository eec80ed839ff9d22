// The plumbing every request to the server shares.
#include "console/core/request.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ostrel {

ServerConnection ConnectWatched(Endpoint server, int connectTimeoutMs, CancelToken* cancel) {
  ServerConnection c;
  c.socket = NewTcpSocket();
  if (!c.socket) return c;
  if (cancel) {
    if (!cancel->attach(c.socket)) {
      c.socket.close();
      // A refused attach is reported as a cancel that came before the connect began.
      errno = ECANCELED;
      return c;
    }
    // c.cancel is set only after the attach succeeds, so Close and the destructor detach only a
    // token that holds this socket.
    c.cancel = cancel;
  }
  // A cancel that came between the attach and the connect shut down a
  // socket that was not yet connected; the connect then "completes" at once
  // on a dead socket. Cancelled is never connected.
  const bool connected = ConnectSocket(c.socket, server, connectTimeoutMs);
  if (!connected || (cancel && cancel->cancelled())) {
    // The connect's errno is taken before Close, whose close call may change it; a connect that
    // succeeded but was then cancelled reports ECANCELED instead.
    int err = connected ? ECANCELED : errno;
    c.Close();
    errno = err;
  }
  return c;
}

int ServerConnection::Close() {
  // Detaching first keeps a later cancel off the descriptor once close has released it, and the
  // exchange clears cancel so the destructor does not detach again.
  if (cancel) std::exchange(cancel, nullptr)->detach();
  return ::close(socket.release());
}

ServerConnection ConnectToServer(Endpoint server, const RequestOptions& options, CancelToken* cancel) {
  if (server.addr == 0) {
    ServerConnection c;
    c.messages.push_back({kSocketConnectFailed, true});
    c.error = EDESTADDRREQ;
    return c;
  }
  ServerConnection c = ConnectWatched(server, options.connectTimeoutMs, cancel);
  if (!c.socket) {
    // errno is saved at once, before cancelled() runs. A cancel gives "not responding" whatever
    // the errno; otherwise a socket-creation error gives the init box and anything else the
    // connect box.
    int err = errno;
    c.error = err;
    bool cancelled = cancel && cancel->cancelled();
    c.messages.push_back({cancelled         ? kServerNotResponding
                          : IsSocketCreateError(err) ? kSocketInitFailed
                                                     : kSocketConnectFailed,
                          true});
    return c;
  }
  SetIoTimeouts(c.socket, options.ioTimeoutMs);
  return c;
}

TransferBudget ReplyTimeBudget(const RequestOptions& options) {
  constexpr std::uint32_t kMinReplyBytesPerSecond = 32 * 1024;
  return TransferBudget({options.ioTimeoutMs, options.ioTimeoutMs, kMinReplyBytesPerSecond});
}

ServerExchange::ServerExchange(Endpoint server, const RequestOptions& options, CancelToken* cancel)
    : c_(ConnectToServer(server, options, cancel)), budget_(ReplyTimeBudget(options)) {
  if (!c_.socket) error_ = c_.error;
}

ServerExchange::ServerExchange(Socket connected, const RequestOptions& options) : budget_(ReplyTimeBudget(options)) {
  c_.socket = std::move(connected);
}

bool ServerExchange::Send(ByteView request) {
  if (SendAll(c_.socket, request.data(), request.size(), budget_)) return true;
  error_ = errno;
  return false;
}

bool ServerExchange::Read(void* buf, std::size_t n) {
  long got = ReceiveData(c_.socket, buf, n, budget_);
  // A short read, below n but not negative, means the peer closed early, so ECONNRESET; a negative
  // count carries the errno negated.
  if (got == static_cast<long>(n)) return true;
  error_ = got < 0 ? static_cast<int>(-got) : ECONNRESET;
  return false;
}

}  // namespace ostrel
