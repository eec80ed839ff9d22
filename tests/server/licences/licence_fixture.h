// Shared pieces of the licence tests: the built-in account, a request
// listener that knows it, and hand-made byte strings.
#pragma once

#include <string>

#include "protocol/bytes.h"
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

// The request listener with the built-in account.
class LicenceServerTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    SetAdminAccountForTests(kAccount);
  }
};

}  // namespace ostrel::server::testing
