// Shared pieces of the licence tests: the built-in account, a request
// listener that knows it, and hand-made byte strings.
#pragma once

#include <string>

#include "protocol/bytes.h"
#include "server/usrinfo.h"
#include "golden.h"
#include "server_fixture.h"

namespace ostrel::server::testing {

inline const AdminSettings kAccount{"Administrator", "qorbe", "JX"};
inline const std::string kQorbeHash = "JX6ikbuqXmBnk";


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
    SetAdminAccount(kAccount);
  }
};

}  // namespace ostrel::server::testing
