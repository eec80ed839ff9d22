// DES crypt through libcrypt's reentrant crypt_r.
#include "platform/descrypt.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace ostrel {
namespace {

bool IsCryptChar(char c) {
  return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsCryptSalt(std::string_view salt) {
  return salt.size() == 2 && IsCryptChar(salt[0]) && IsCryptChar(salt[1]);
}

bool IsDesHash(std::string_view hash, std::string_view salt) {
  if (hash.size() != kDesHashLength || !hash.starts_with(salt)) return false;
  for (char c : hash)
    if (!IsCryptChar(c)) return false;
  return true;
}

std::optional<std::string> DesCrypt(std::string_view password, std::string_view salt) {
  if (!IsCryptSalt(salt) || password.find('\0') != std::string_view::npos) return std::nullopt;
  // crypt_data is large (about 32 KiB): keep it off the thread's stack.
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof *data);
  std::string key(password);
  std::string setting(salt);
  const char* out = ::crypt_r(key.c_str(), setting.c_str(), data.get());
  // Wipe the clear text the library was handed.
  std::memset(key.data(), 0, key.size());
  std::memset(data->input, 0, sizeof data->input);
  if (!out) return std::nullopt;
  std::string hash(out);
  if (!IsDesHash(hash, salt)) return std::nullopt;
  return hash;
}

}  // namespace ostrel
