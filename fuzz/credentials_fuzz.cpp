// The credential block in front of the three administrator requests (counted
// user name, counted password hash), read from the request connection as the
// server reads it, and checked against a password file.
#include "harness.h"
#include "platform/descrypt.h"
#include "protocol/codes.h"
#include "serverlogs.h"
#include "server/usrinfo.h"

using namespace ostrel;
using namespace ostrel::server;

namespace {

// One account "admin" whose hash is that of "secret" with the salt "ab".
const std::string& PasswordFile() {
  static const std::string path = [] {
    SetAdminAccount({"admin", "secret", "ab"});
    ByteWriter w;
    w.u32(0).u32(1).str16("admin").str16(DesCrypt("secret", "ab").value_or(""));
    return fuzz::FeedFile(w.bytes(), 1);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  const std::string& passwd = PasswordFile();
  Connection conn;
  conn.sock = fuzz::FeedSocket(ByteView(data, size));
  if (!conn.sock) return 0;
  Credentials credentials;
  if (ReadUserCredentials(conn, credentials) != 0) {
    FUZZ_CHECK(credentials.user.empty() && credentials.hash.empty());
    return 0;
  }
  FUZZ_CHECK(4 + credentials.user.size() + credentials.hash.size() <= size);
  int result = ValidateUserPassword(passwd, credentials.user, credentials.hash);
  FUZZ_CHECK(result == 1 || result == ERR_PASSWORD_MISMATCH || result == ERR_USER_NOT_FOUND);
  if (result == 1) FUZZ_CHECK(credentials.hash == *DesCrypt("secret", "ab"));
  return 0;
}
