// The plumbing every request to the server shares.
#include "console/core/request.h"

#include <sys/socket.h>

#include <cerrno>


namespace ostrel {

bool CancelToken::attach(const Socket& s) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cancelled_) return false;
  fd_ = s.fd();
  return true;
}

void CancelToken::detach() {
  std::lock_guard<std::mutex> guard(lock_);
  fd_ = -1;
}

void CancelToken::cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  cancelled_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Connection ConnectToServer(Endpoint server, const RequestOptions& options, CancelToken* cancel) {
  Connection c;
  if (server.addr == 0) {
    c.messages.push_back({kSocketConnectFailed, true});
    return c;
  }
  c.socket = ConnectTcp(server, options.connectTimeoutMs);
  if (!c.socket) {
    c.messages.push_back({IsSocketCreateError(errno) ? kSocketInitFailed : kSocketConnectFailed, true});
    return c;
  }
  SetIoTimeouts(c.socket, options.ioTimeoutMs);
  if (cancel) {
    if (!cancel->attach(c.socket)) {
      c.socket.close();
      c.messages.push_back({kServerNotResponding, true});
      return c;
    }
    c.cancel = cancel;
  }
  return c;
}

bool ReadExact(const Socket& s, void* buf, std::size_t n, int timeoutMs) {
  return ReceiveData(s, buf, n, timeoutMs) == static_cast<long>(n);
}

TransferBudget ReplyTimeBudget(const RequestOptions& options) {
  constexpr std::uint32_t kMinReplyBytesPerSecond = 32 * 1024;
  return TransferBudget({options.ioTimeoutMs, options.ioTimeoutMs, kMinReplyBytesPerSecond});
}

}  // namespace ostrel
