// The fuzz targets' shared helpers; see harness.h.
#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::fuzz {

Socket FeedSocket(ByteView bytes) {
  if (bytes.size() > kMaxSocketInput) return {};
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  Socket reader(fds[0]), writer(fds[1]);
  int room = static_cast<int>(2 * kMaxSocketInput);
  ::setsockopt(writer.fd(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  // Never block here: bytes that do not fit fail the feed instead.
  ::fcntl(writer.fd(), F_SETFL, ::fcntl(writer.fd(), F_GETFL) | O_NONBLOCK);
  if (!SendAll(writer, bytes.data(), bytes.size())) return {};
  return reader;  // the writer closes here: the reader sees the end
}

std::string FeedFile(ByteView bytes, int slot) {
  static int fds[4] = {-1, -1, -1, -1};
  if (slot < 0 || slot >= 4) return {};
  int& fd = fds[slot];
  if (fd < 0) fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return {};
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t put = ::pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (put <= 0) return {};
    at += static_cast<std::size_t>(put);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace ostrel::fuzz
