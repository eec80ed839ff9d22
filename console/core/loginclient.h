// CLoginClient: the administrator's login. The typed password is hashed
// with the traditional DES crypt and the salt the server's password file
// uses, and the server checks the account name and hash (AUTHENTICATE):
//
//   request  u16 0x1024, the CredentialBlock (adminsession.h)
//   reply    u16 0x1024, u16 result: 0 success, 0xFFFC wrong password,
//            0xFFFD user not found, anything else a failure
//
// The account name and the salt are read from the same installed settings
// file as the server's ("ostrel-server.settings", found the same way), so
// the two always agree. The exchange is the console's one request exchange
// (request.h); the document runs it beside the window (ostreldoc.h), and
// the login flow asks for the password and hashes it (loginflow.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/core/request.h"

namespace ostrel {

inline constexpr char kCredentialBlockFailed[] = "Error in sending data";
inline constexpr char kWrongPassword[] = "Authentication failed, please verify the password.";
inline constexpr char kInvalidUserName[] = "Invalid user name.";
inline constexpr char kUnexpectedError[] = "An unexpected error occured";

struct LoginSettings {
  std::string accountName;
  std::string salt;
};

// The administrator account name and the salt from the installed settings;
// none, with the reason in *why, when the file cannot be read or a value is
// missing or unusable.
std::optional<LoginSettings> LoadLoginSettings(std::string* why);
std::optional<LoginSettings> ReadLoginSettings(const std::string& path, std::string* why);

struct LoginOutcome {
  bool ok = false;
  std::vector<RequestMessage> messages;  // the box to show after a failure
};

class CLoginClient {
 public:
  // Replaces the password by its hash; the clear text is wiped either way.
  // False when it cannot be hashed (the text is then empty).
  static bool HashPassword(std::string& password, const std::string& salt);

  // The exchange; ok only for result 0.
  static LoginOutcome Authenticate(Endpoint server, const std::string& user, const std::string& passwordHash,
                                   const RequestOptions& options = {5'000, 15'000}, CancelToken* cancel = nullptr);
};

}  // namespace ostrel
