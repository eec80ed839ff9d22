// Whole reads and writes on a file descriptor.
#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdint>

namespace ostrel {

long ReadUpTo(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

bool ReadFully(int fd, void* buf, std::size_t n) {
  long got = ReadUpTo(fd, buf, n);
  if (got >= 0 && static_cast<std::size_t>(got) < n) errno = 0;
  return got >= 0 && static_cast<std::size_t>(got) == n;
}

bool WriteFully(int fd, const void* buf, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = EIO;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

std::optional<std::string> ReadToEnd(int fd, std::size_t cap, std::size_t sizeHint) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string out;
  out.reserve(std::min(sizeHint, cap) + 1);
  for (;;) {
    // One byte past the cap is enough to know there is too much; what the
    // file says it holds comes in one read.
    std::size_t at = out.size();
    std::size_t room = std::min(std::max(kPiece, sizeHint + 1 - std::min(sizeHint + 1, at)), cap + 1 - at);
    out.resize(at + room);
    long got = ReadUpTo(fd, out.data() + at, room);
    if (got < 0) return std::nullopt;
    out.resize(at + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < room || out.size() > cap) break;  // the end, or past the cap
  }
  if (out.size() > cap) {
    errno = EFBIG;
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t cap, struct stat* info) {
  // Not blocking on a FIFO put in the file's place, and refusing it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode)) text = ReadToEnd(fd, cap, static_cast<std::size_t>(st.st_size));
    else errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (info) *info = st;
  }
  int err = errno;
  ::close(fd);
  errno = err;
  return text;
}

bool IsReadableRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace ostrel
