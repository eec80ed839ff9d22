// Computer name and reverse look-up.
#include "platform/hostname.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel {

// Cuts at the first dot, then to 15 bytes: "buildserver-eastwing.example.org" gives
// "buildserver-eas".
std::string ShortHostName(std::string name) {
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.size() > kMaxComputerName) name.resize(kMaxComputerName);
  return name;
}

std::string ComputerName() {
  char buf[256] = {};
  // Passing one byte less than the zeroed buffer keeps a NUL at the end even when the name is
  // truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return ShortHostName(buf);
}

std::optional<HostEntry> SystemResolver::reverse(std::uint32_t addr) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  char host[NI_MAXHOST] = {};
  int failed = ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (failed != 0) {
    // EAI_SYSTEM means errno already holds the system error; any other code is stored in errno
    // itself.
    if (failed != EAI_SYSTEM) errno = failed;
    return std::nullopt;
  }
  return HostEntry{host, {addr}};
}

}  // namespace ostrel
