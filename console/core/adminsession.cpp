// The administrator session and its credential block.
#include "console/core/adminsession.h"

#include <cstring>

namespace ostrel {

std::optional<Bytes> BuildCredentialBlock(std::string_view user, std::string_view passwordHash) {
  ByteWriter w(2 + user.size() + 2 + passwordHash.size());
  w.str16(user).str16(passwordHash);
  if (!w.ok()) return std::nullopt;
  return w.take();
}

void WipeText(std::string& text) {
  // volatile: the wipe of a string about to be emptied must not be optimised away.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

std::string CAdminSession::GetUserName() const {
  std::lock_guard<std::mutex> guard(lock_);
  return user_;
}

bool CAdminSession::IsLoggedIn() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !hash_.empty();
}

void CAdminSession::SetPasswordHash(std::string hash) {
  std::lock_guard<std::mutex> guard(lock_);
  WipeText(hash_);
  hash_ = std::move(hash);
}

void CAdminSession::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  WipeText(hash_);
}

std::optional<Bytes> CAdminSession::GetCredentialBlock() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (hash_.empty()) return std::nullopt;
  return BuildCredentialBlock(user_, hash_);
}

}  // namespace ostrel
