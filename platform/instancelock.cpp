// Single-instance lock on an abstract Unix socket.
#include "platform/instancelock.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace ostrel {

bool InstanceLock::acquire(const std::string& name) {
  Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return false;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // A leading NUL puts the name in the abstract namespace: no file, no clean-up.
  std::size_t len = std::min(name.size(), sizeof sa.sun_path - 1);
  std::memcpy(sa.sun_path + 1, name.data(), len);
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), size) != 0) return false;
  sock_ = std::move(s);
  return true;
}

}  // namespace ostrel
