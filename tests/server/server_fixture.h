// A scratch working directory for server tests, with the logs written to
// files in it so that tests can read what the server logged; a request
// listener on an ephemeral loopback port, and one request exchanged with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/hostname.h"
#include "platform/netsettings.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "server/error.h"
#include "server/reqserv.h"
#include "server/ready.h"
#include "testkit/tableresolver.h"

namespace ostrel::server::testing {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ServerDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/ostrel-server-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
    for (auto [log, name] : kLogs) SetLogStream(log, std::fopen(name, "a+"));
    SetLogThrottles();  // each test sees its own records and lines
  }
  void TearDown() override {
    for (auto [log, name] : kLogs) CloseLogStream(log);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::string logText(Log log) {
    FlushLogs();
    for (auto [l, name] : kLogs)
      if (l == log) return Slurp(dir_ / name);
    return {};
  }
  fs::path dir_, old_;

 private:
  static constexpr std::pair<Log, const char*> kLogs[] = {
      {Log::Error, "t-error.log"}, {Log::Client, "t-client.log"}, {Log::Server, "t-server.log"}, {Log::Msg, "t-msg.log"}};
};

using FakeResolver = testkit::TableResolver;

// Waits up to the time for the condition; its last value. What a test sets
// up on other threads is waited for this way, never slept for.
template <typename F>
bool WaitUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return condition();
}

// How many times the text holds the part.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

inline std::uint32_t Addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// A request listener on an ephemeral loopback port, with the ready flag set
// so that every request is served at once. A fixture that must undo its own
// settings only once no request can run any more calls stopListener() first.
class ListenerTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    Ready().resetForTests();
    Ready().set();
    NetSettings net = NetSettings::Defaults();
    net.serverRequestPort = 0;
    listener = std::make_unique<RequestListener>(net, dns, kServerRequests, limits());
    ASSERT_EQ(listener->start(), RequestListener::StartError::None);
    port = listener->port();
  }
  void TearDown() override {
    stopListener();
    ServerDirTest::TearDown();
  }
  void stopListener() {
    listener.reset();
    Ready().resetForTests();
  }
  virtual ListenerLimits limits() const { return {}; }
  FakeResolver dns;
  std::unique_ptr<RequestListener> listener;
  std::uint16_t port = 0;
};

// A connection to a listener on 127.0.0.1 from one of the loopback addresses.
inline Socket ConnectFrom(const char* source, std::uint16_t port) {
  return ConnectTcp({Addr("127.0.0.1"), port}, 2000, Addr(source));
}

// Whether the server closed the connection within the time.
inline bool ClosedWithin(const Socket& s, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{s.fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) return false;
    std::uint8_t b;
    if (::recv(s.fd(), &b, 1, MSG_DONTWAIT) <= 0) return true;  // end of stream, or reset
  }
}

// Sends the bytes on a new loopback connection, half-closes it (the request is
// complete: a short one reads as closed) and returns everything the server
// sent back before it closed the connection. A server that neither sends nor
// closes for idleTimeoutMs fails the test.
inline Bytes Exchange(std::uint16_t port, const Bytes& request, int idleTimeoutMs = 20000) {
  Socket s = ConnectTcp({Addr("127.0.0.1"), port}, 2000);
  EXPECT_TRUE(s);
  SendAll(s, request.data(), request.size());
  ::shutdown(s.fd(), SHUT_WR);
  SetIoTimeouts(s, idleTimeoutMs);
  Bytes reply;
  std::uint8_t buf[16384];
  long n;
  while ((n = ::recv(s.fd(), buf, sizeof buf, 0)) > 0) reply.insert(reply.end(), buf, buf + n);
  EXPECT_FALSE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "the server kept the connection open";
  return reply;
}

}  // namespace ostrel::server::testing
