// CAdminSession: the console's one administrator session, and the
// CredentialBlock that carries it to the server after AUTHENTICATE,
// GET_SOFTWARE_INFO and SET_SOFTWARE_INFO:
//
//   u16 n, the n bytes of the account name, u16 m, the m bytes of the
//   password hash (13 for a crypt hash); little-endian, no terminators
//
// The account name is the built-in administrator's, a setting shared with
// the server; the hash is empty while nobody is logged in. A login sets it;
// a failed login, the heartbeat's watchdog and a change of server clear it.
// Any thread may call; readers get copies. The hash is never logged or shown.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace ostrel {

// None when a text is longer than a counted string can hold.
std::optional<Bytes> BuildCredentialBlock(std::string_view user, std::string_view passwordHash);

class CAdminSession {
 public:
  explicit CAdminSession(std::string userName = {}) : user_(std::move(userName)) {}
  ~CAdminSession() { Clear(); }
  CAdminSession(const CAdminSession&) = delete;
  CAdminSession& operator=(const CAdminSession&) = delete;

  std::string GetUserName() const;
  bool IsLoggedIn() const;
  void SetPasswordHash(std::string hash);
  // Ends the session; the hash is wiped.
  void Clear();
  // The block for a licence request; none while nobody is logged in.
  std::optional<Bytes> GetCredentialBlock() const;

 private:
  mutable std::mutex lock_;
  std::string user_;
  std::string hash_;
};

// Overwrites the text's bytes before it is emptied.
void WipeText(std::string& text);

}  // namespace ostrel
