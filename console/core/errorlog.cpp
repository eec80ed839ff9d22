// The error log.
#include "console/core/errorlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "console/core/startdir.h"

namespace ostrel {
namespace {

constexpr mode_t kLogMode = 0600;

// Held from open to close, so that one entry is never split by another's.
std::mutex g_logMutex;

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int OpenLog(int flags) {
  return ::open(StartPath(kErrorLogFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, kLogMode);
}

}  // namespace

void WriteErrorLog(std::string_view message, int code) {
  std::string line(message);
  line += ", Code = ";
  line += std::to_string(code);
  line += '\n';
  std::lock_guard lock(g_logMutex);
  int fd = OpenLog(O_APPEND);
  if (fd < 0) return;
  WriteAll(fd, line);
  ::close(fd);
}

void EmptyErrorLog() {
  std::lock_guard lock(g_logMutex);
  int fd = OpenLog(O_TRUNC);
  if (fd < 0) return;
  // A log left from an older install may be readable by others.
  ::fchmod(fd, kLogMode);
  ::close(fd);
}

}  // namespace ostrel
