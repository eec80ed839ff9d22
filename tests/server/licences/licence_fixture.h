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


inline Bytes Counted(std::string_view s) {
  ByteWriter out;
  out.str16(s);
  return out.take();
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
