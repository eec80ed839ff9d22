// The error log.
#include "console/core/errorlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "console/core/startdir.h"

namespace ostrel {
namespace {

constexpr mode_t kLogMode = 0600;

// Held from open to close, so that one entry is never split by another's.
std::mutex g_logMutex;

int OpenLog(int flags) {
  return ::open(StartPath(kErrorLogFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, kLogMode);
}

}  // namespace

void WriteErrorLog(std::string_view message, int code) {
  std::lock_guard lock(g_logMutex);
  int fd = OpenLog(O_APPEND);
  if (fd < 0) return;
  // stdio keeps the line in its buffer and writes it whole on close.
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    ::close(fd);
    return;
  }
  std::fwrite(message.data(), 1, message.size(), f);
  std::fprintf(f, ", Code = %d\n", code);
  std::fclose(f);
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
