// Finding and setting the show event.
#include "console/core/showevent.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/core/startdir.h"
#include "platform/socket.h"

namespace ostrel {

std::string ShowEventPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A runtime folder that is unset or not an absolute path falls back to the default start
  // directory.
  std::string dir = runtime && runtime[0] == '/' ? std::string(runtime) : DefaultStartDirectory();
  return dir + "/" + kShowEventName;
}

bool SetShowEvent(const std::string& path) {
  sockaddr_un sa{};
  // sa is zeroed and the path copied without its terminator, so only a length below sun_path's
  // size keeps the final zero byte.
  if (path.size() >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return false;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.data(), path.size());
  return ::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

}  // namespace ostrel
