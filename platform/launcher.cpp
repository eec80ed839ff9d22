// Detached program start: fork twice so that init adopts the program, and
// report a failed exec back through a close-on-exec pipe. Between fork and
// exec only async-signal-safe calls are made, since other threads may hold
// locks at the moment of the fork.
#include "platform/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel {
namespace {

[[noreturn]] void RunGrandchild(const char* program, char* const* argv, const char* workdir, int report) {
  // Signals we block or ignore for ourselves must not reach the program so.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  if (workdir && ::chdir(workdir) != 0) {
    int err = errno;
    (void)!::write(report, &err, sizeof err);
    _exit(127);
  }
  ::execv(program, argv);
  int err = errno;
  (void)!::write(report, &err, sizeof err);
  _exit(127);
}

}  // namespace

bool LaunchDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workdir) {
  if (program.empty() || program[0] != '/') {
    errno = EINVAL;
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* dir = workdir.empty() ? nullptr : workdir.c_str();

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    errno = err;
    return false;
  }
  if (child == 0) {
    ::close(pipefd[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) RunGrandchild(program.c_str(), argv.data(), dir, pipefd[1]);
    if (grandchild < 0) {
      int err = errno;
      (void)!::write(pipefd[1], &err, sizeof err);
    }
    _exit(0);
  }
  ::close(pipefd[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without a word once the program runs.
  int err = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    errno = err;
    return false;
  }
  return true;
}

}  // namespace ostrel
