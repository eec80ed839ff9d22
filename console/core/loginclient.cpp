// The login: the settings it shares with the server, the hash and the
// AUTHENTICATE exchange.
#include "console/core/loginclient.h"

#include "console/core/adminsession.h"
#include "platform/adminsettings.h"
#include "platform/descrypt.h"
#include "protocol/codes.h"

namespace ostrel {

std::optional<LoginSettings> ReadLoginSettings(const std::string& path, std::string* why) {
  std::string reason;
  auto settings = ReadAdminSettings(path, &reason);
  // The name is checked before the salt, so only the first problem is reported. When the file
  // cannot be read at all, the reason from ReadAdminSettings is kept.
  if (settings && settings->accountName.empty()) reason = "AdminAccount is not set in " + path;
  else if (settings && !IsCryptSalt(settings->salt)) reason = "PasswordSalt in " + path + " is not a crypt salt";
  else if (settings) return LoginSettings{settings->accountName, settings->salt};
  // why may be null; the reason is then dropped.
  if (why) *why = reason;
  return std::nullopt;
}

std::optional<LoginSettings> LoadLoginSettings(std::string* why) {
  return ReadLoginSettings(FindSettingsFile(kAdminSettingsEnv, kAdminSettingsFile), why);
}

bool CLoginClient::HashPassword(std::string& password, const std::string& salt) {
  std::optional<std::string> hash = DesCrypt(password, salt);
  // The clear text is wiped before the result is checked, so it is gone whether hashing worked or
  // not.
  WipeText(password);
  if (!hash) return false;
  password = std::move(*hash);
  return true;
}

namespace {

LoginOutcome Failed(const char* text, bool icon) { return FailedResult<LoginOutcome>(text, icon); }

LoginOutcome ReadAuthenticateReply(const ReadExactFn& read) {
  std::uint8_t reply[4];
  // The reply is 4 bytes: the echoed code, then the result. A short read or a different code
  // counts as a server that did not respond, shown with the icon.
  if (!read(reply, 4) || LoadU16(reply) != AUTHENTICATE) return Failed(kServerNotResponding, true);
  switch (LoadU16(reply + 2)) {
    case RESULT_OK: return {true, {}};
    case ERR_PASSWORD_MISMATCH: return Failed(kWrongPassword, false);
    case ERR_USER_NOT_FOUND: return Failed(kInvalidUserName, false);
    default: return Failed(kUnexpectedError, false);
  }
}

}  // namespace

LoginOutcome CLoginClient::Authenticate(Endpoint server, const std::string& user, const std::string& passwordHash,
                                        const RequestOptions& options, CancelToken* cancel) {
  std::optional<Bytes> block = BuildCredentialBlock(user, passwordHash);
  // A block that cannot be built fails the login before anything is sent.
  if (!block) return Failed(kCredentialBlockFailed, true);
  // The request is the 2-byte AUTHENTICATE code followed by the credential block.
  Bytes request(2);
  StoreU16(request.data(), AUTHENTICATE);
  request.insert(request.end(), block->begin(), block->end());
  return RunExchange<LoginOutcome>(server, request, options, cancel, true, ReadAuthenticateReply);
}

}  // namespace ostrel
