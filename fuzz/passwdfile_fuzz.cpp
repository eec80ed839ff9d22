// The password file "passwd" (u32 0, u32 N, N records of counted user name
// and counted hash) as the credential check reads it: any bytes give one of
// the check's answers, and only a well-formed hash of our salt ever matches.
#include "harness.h"
#include "platform/descrypt.h"
#include "protocol/codes.h"
#include "serverlogs.h"
#include "server/usrinfo.h"

using namespace ostrel;
using namespace ostrel::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietServerLogs();
  static const bool account = (SetAdminAccount({"admin", "secret", "ab"}), true);
  (void)account;
  static const std::string hash = DesCrypt("secret", "ab").value_or("");
  std::string path = fuzz::FeedFile(ByteView(data, size));
  if (path.empty()) return 0;
  for (const std::string& given : {hash, std::string("ab"), std::string()}) {
    int result = ValidateUserPassword(path, "admin", given);
    FUZZ_CHECK(result == 1 || result == ERR_PASSWORD_MISMATCH || result == ERR_USER_NOT_FOUND ||
               result == ERR_FAILED);
    if (result == 1) FUZZ_CHECK(IsDesHash(given, "ab"));
  }
  return 0;
}
