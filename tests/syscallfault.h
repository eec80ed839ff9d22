// Running code where the system refuses: a child process in which chosen
// system calls fail with a chosen error (a seccomp filter), so that the
// paths for "no socket can be made" or "no thread can start" run for real,
// whatever this machine's limits and whoever runs the tests (root is not
// held back by RLIMIT_NPROC, and a lowered RLIMIT_NOFILE would also stop
// the error log from opening).
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace ostrel::testing {

#if defined(__x86_64__)
inline constexpr unsigned kThisAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kThisAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kThisAuditArch = 0;
#endif

// The system calls that start a thread (glibc tries clone3, then clone).
inline std::vector<long> ThreadStartCalls() {
#ifdef __NR_clone3
  return {__NR_clone, __NR_clone3};
#else
  return {__NR_clone};
#endif
}

// In the calling process from now on: each of the calls fails with the error.
inline bool FailSyscalls(const std::vector<long>& calls, int error) {
  if (kThisAuditArch == 0) return false;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  // Each match jumps over the calls left and the allow, to the refusal.
  for (std::size_t i = 0; i < calls.size(); ++i)
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(calls[i]),
                               static_cast<unsigned char>(calls.size() - i), 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
  sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Runs `body` in a child process where the calls fail with the error; the
// child's exit code (what `body` returned), 125 when the filter could not be
// set, 126 when `body` let an exception out, or -1 when the child did not
// exit by itself (a crash, an abort). The child leaves by _exit: nothing of
// this process's own (the test program's) runs on in it.
inline int RunWhereSyscallsFail(const std::vector<long>& calls, int error, const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int code = 125;
    try {
      if (FailSyscalls(calls, error)) code = body();
    } catch (...) {
      code = 126;
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ostrel::testing
