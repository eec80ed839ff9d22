// Shared pieces of the licence tests: the built-in account, a request
// listener on an ephemeral loopback port, and hand-made byte strings.
#pragma once

#include <memory>
#include <string>

#include "platform/socket.h"
#include "protocol/bytes.h"
#include "server/reqserv.h"
#include "server/server.h"
#include "server/usrinfo.h"
#include "server_fixture.h"

namespace ostrel::server::testing {

inline const AdminSettings kAccount{"Administrator", "qorbe", "JX"};
inline const std::string kQorbeHash = "JX6ikbuqXmBnk";

inline Bytes Hex(std::string_view hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) nibble = v;
    else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Counted(std::string_view s) {
  Bytes out{static_cast<std::uint8_t>(s.size()), static_cast<std::uint8_t>(s.size() >> 8)};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

inline Bytes Credential(std::string_view user, std::string_view hash) { return Cat({Counted(user), Counted(hash)}); }

// Sends the bytes on a new connection and returns all the server sent back.
inline Bytes Exchange(std::uint16_t port, const Bytes& request) {
  Socket s = ConnectTcp({Addr("127.0.0.1"), port}, 2000);
  EXPECT_TRUE(s);
  SendAll(s, request.data(), request.size());
  ::shutdown(s.fd(), SHUT_WR);
  Bytes reply;
  std::uint8_t buf[65536];
  for (;;) {
    long n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.insert(reply.end(), buf, buf + n);
  }
  return reply;
}

class LicenceServerTest : public ServerDirTest {
 protected:
  void SetUp() override {
    ServerDirTest::SetUp();
    SetAdminAccountForTests(kAccount);
    Ready().resetForTests();
    Ready().set();
    NetSettings net = NetSettings::Defaults();
    net.serverRequestPort = 0;
    listener = std::make_unique<RequestListener>(net, dns);
    ASSERT_EQ(listener->start(), RequestListener::StartError::None);
    port = listener->port();
  }
  void TearDown() override {
    listener.reset();
    Ready().resetForTests();
    ServerDirTest::TearDown();
  }
  FakeResolver dns;
  std::unique_ptr<RequestListener> listener;
  std::uint16_t port = 0;
};

}  // namespace ostrel::server::testing
