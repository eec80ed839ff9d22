// The administrator password hash: the traditional DES-based crypt with a
// two-character salt, shared by the server's password file and the
// console's login.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The length of a traditional crypt hash.
inline constexpr std::size_t kDesHashLength = 13;

// Two characters of "./0-9A-Za-z".
bool IsCryptSalt(std::string_view salt);
// A 13-character text that begins with the salt (which the caller checked).
bool IsDesHash(std::string_view hash, std::string_view salt);

// The hash of the password; none when the salt is not a crypt salt, the
// password holds a NUL byte, or the library refuses (its failure token is
// never handed out as a hash).
std::optional<std::string> DesCrypt(std::string_view password, std::string_view salt);

}  // namespace ostrel
