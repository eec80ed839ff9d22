// CRemoteInstall: a job from the server to copy files here and open some of
// them, and the acknowledgement that reports its outcome. Jobs run files
// that came over the network, so every one is taken only in this form:
//
// - Nothing is touched unless the profile allows remote install and the job
//   came from the one server address it names; other jobs are answered
//   COPY_FAILED with one error-log line.
// - Every source lies inside an allowed folder (installpolicy.h) and is a
//   regular file; every copy gets a plain name, and no two the same name.
// - Each job copies into a new private folder (mode 0700) under the user's
//   runtime folder (else the temporary folder), each file created there
//   exclusively, without following links, mode 0600, never executable. The
//   whole length must be written; a file cut short is removed and the job
//   fails.
// - Files to run are opened with the desktop's default program only after
//   the user agreed, having seen the job, the server and each file with its
//   SHA-256 and size.
// - Copies and acknowledgements run as jobs of a Worker; the acknowledgement
//   goes to the job's server, port 6501, and nothing is read back. Closing
//   cuts an acknowledgement under way.
//
// The acknowledgement says EXEC_PASSED when every file was copied (and,
// where asked, opened), else COPY_FAILED.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/worker.h"
#include "console/inventory/copyexecjob.h"
#include "console/inventory/installpolicy.h"
#include "platform/socket.h"
#include "protocol/bytes.h"

namespace ostrel {

// One copied file, as the question before opening shows it.
struct CopiedFile {
  std::string name;  // UTF-8
  std::string path;  // of the copy
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
  bool run = false;
};

// What the user is asked before a job's files are opened.
struct RunQuestion {
  std::string jobId;   // UTF-8
  std::string server;  // dotted
  std::vector<CopiedFile> files;  // the files to open
};

// The question's text.
std::string RunQuestionText(const RunQuestion& question);

// How each write of a copy reaches the file (write(2) unless a test says
// otherwise).
using WriteFn = std::function<long(int fd, const void* data, std::size_t size)>;

// Copies one regular file into the folder under the name; the copy and its
// size and SHA-256, or none (nothing left behind) when it failed.
std::optional<CopiedFile> CopyFileToTemp(const std::string& source, int folderFd, const std::string& name,
                                         const WriteFn& write = {});

// The new private folder of one job: mode 0700, under `base`; none when it
// cannot be made.
std::optional<std::string> MakeJobFolder(const std::string& base);
// $XDG_RUNTIME_DIR when it is an absolute folder, else $TMPDIR, else /tmp.
std::string DefaultJobBase();

// The request framing to the server: u16 code, u32 length, the body; no
// reply is read. False (nothing sent) for an empty body; a failure writes
// one error-log line. A cancel token, when given, cuts the connect or the
// send short.
bool SendToServer(Endpoint server, std::uint16_t code, ByteView body, int timeoutMs = 5000,
                  CancelToken* cancel = nullptr);
bool SendCopyExecAck(Endpoint server, std::uint32_t sequence, const std::string& id, std::uint16_t result,
                     int timeoutMs = 5000, CancelToken* cancel = nullptr);

class CRemoteInstall {
 public:
  struct Hooks {
    // Runs work on a worker (by default a job of the object's own Worker,
    // cut and joined when the object goes).
    std::function<void(std::function<void()> work)> background;
    // Runs a step on the user-interface thread.
    std::function<void(std::function<void()> step)> onUi;
    // Asks the user (UI thread); the answer comes back later, on that thread.
    std::function<void(const RunQuestion& question, std::function<void(bool open)> answer)> ask;
    // Opens a copy with the desktop's default program.
    std::function<bool(const std::string& path)> open;
  };
  struct Options {
    std::uint16_t serverPort = 0;  // 0: the request port of the network settings
    std::string folderBase;        // empty: DefaultJobBase()
    int timeoutMs = 5000;
    WriteFn write;                 // empty: write(2)
  };

  CRemoteInstall(Hooks hooks, Options options);
  // Cuts the acknowledgements under way and waits for the jobs' threads.
  ~CRemoteInstall();
  CRemoteInstall(const CRemoteInstall&) = delete;
  CRemoteInstall& operator=(const CRemoteInstall&) = delete;

  // A job's body as the command port took it from `from` (network byte
  // order); UI thread. True when the job was started; its outcome goes to
  // the server. A body that is empty, too long or ends inside the id is
  // dropped without an acknowledgement.
  bool RunJob(ByteView body, std::uint32_t from);
  bool RunJob(ByteView body, std::uint32_t from, const RemoteInstallPolicy& policy);

 private:
  struct Job;
  // The work gets the job's cancel token (none under a test's runner).
  using Work = std::function<void(CancelToken* cancel)>;
  void Refuse(const std::shared_ptr<Job>& job, const std::string& why);
  void CopyAndRunFiles(const std::shared_ptr<Job>& job, CancelToken* cancel);
  void OpenRunFiles(const std::shared_ptr<Job>& job);
  void Acknowledge(const std::shared_ptr<Job>& job, std::uint16_t result, CancelToken* cancel);
  void RunInBackground(Work work);

  Hooks hooks_;
  Options options_;
  Worker worker_;  // last: stopped first, while the hooks it calls are there
};

}  // namespace ostrel
