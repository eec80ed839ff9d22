// The one exchange every request of the console runs: its request is sent
// within the exchange's budget, like its reply is read, so a server that
// takes the request a few bytes at a time cannot hold the console.
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "console/core/request.h"
#include "loopback.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The least room the kernel gives a socket's buffer (it doubles what it is
// asked and keeps to a floor), so that little of a request waits in them.
constexpr int kSmallBuffer = 1024;

// A server that takes what it is sent 1 KiB every 100 ms, about a third of
// the least rate a request may move at, until it is told the console is
// done.
class SlowReader {
 public:
  SlowReader() : listener_(testing::BoundTo(SOCK_STREAM, "127.0.0.1")) {
    ::setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof kSmallBuffer);
    ::listen(listener_.fd(), 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowReader() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

  Endpoint endpoint() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    return {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
  }
  // What it took before it was told the console is done.
  std::size_t taken() {
    done_ = true;
    thread_.join();
    return taken_;
  }

 private:
  void Run() {
    Socket conn(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) return;
    SetIoTimeouts(conn, 200);
    std::uint8_t piece[1024];
    while (!done_) {
      ssize_t n = ::recv(conn.fd(), piece, sizeof piece, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return;
      if (n > 0) taken_ += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(100ms);
    }
  }

  Socket listener_;
  std::atomic<bool> done_{false};
  std::size_t taken_ = 0;
  std::thread thread_;
};

// 32 KiB may wait at most the grace (the time-out, a second) and a second at
// the least rate; this server takes four seconds and more to read them, a
// piece well within every time-out. A send held only to the time-out of
// each piece would go on until the server had read them all, and succeed.
TEST(ServerExchange, ARequestTakenAFewBytesAtATimeIsCutByTheBudget) {
  SlowReader server;
  const RequestOptions options{2'000, 1'000};
  // Connected as the exchange connects, but with a small send buffer.
  Socket connected = ConnectTcp(server.endpoint(), options.connectTimeoutMs);
  ASSERT_TRUE(connected);
  ::setsockopt(connected.fd(), SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof kSmallBuffer);
  ASSERT_TRUE(SetIoTimeouts(connected, options.ioTimeoutMs));
  const Bytes request(32 * 1024, 0x5A);
  ServerExchange exchange(std::move(connected), options);
  EXPECT_FALSE(exchange.Send(request));
  EXPECT_EQ(exchange.Error(), ETIMEDOUT);
  EXPECT_LT(server.taken(), request.size());
}

}  // namespace
}  // namespace ostrel
