// Remote install: checking a job, copying its files on a worker, asking
// before anything is opened, and acknowledging the outcome.
#include "console/inventory/remoteinstall.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "console/core/errorlog.h"
#include "console/core/request.h"
#include "platform/netsettings.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"

namespace ostrel {
namespace {

// Caps the copy buffer; a smaller file gets a buffer just larger than its size.
constexpr std::size_t kChunk = 65536;

// Owns one descriptor and closes it on destruction unless Close already ran.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false when the close reported an error (a write lost).
  bool Close() {
    // Clearing fd_ first stops the destructor from closing the same descriptor again.
    int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Two lowercase hex digits per byte, high nibble first: byte 0x3a gives "3a".
std::string Hex(const unsigned char* data, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0xF];
  }
  return hex;
}

// Writes the whole buffer, going on after short writes; false when a write
// fails or writes nothing.
bool WriteAll(const WriteFn& write, int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // An injected WriteFn replaces ::write when one is set; interrupted writes are retried.
    long n = write ? write(fd, data, size) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies exactly `size` bytes from one descriptor to the other, hashing
// them; false when the source ends early or a write fails.
bool CopyBytes(int from, int to, std::uint64_t size, const WriteFn& write, std::string& sha256) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return false;
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)) + 1);
  } catch (const std::bad_alloc&) {
    WriteErrorLog("Unable to allocate! FileCopy", ENOMEM);
    return false;
  }
  std::uint64_t left = size;
  while (left > 0) {
    // Each read asks for at most the bytes still owed, so a source that grew after fstat adds no
    // more than its recorded size.
    long n = ::read(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a source cut short is no copy
    if (!WriteAll(write, to, buffer.data(), static_cast<std::size_t>(n))) return false;
    // Only bytes that were written in full are hashed, so the digest matches the destination file.
    EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<std::size_t>(n));
    left -= static_cast<std::uint64_t>(n);
  }
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(digest.get(), hash, &length) != 1) return false;
  // SHA-256 gives a 32-byte digest, so the text is 64 hex characters. A zero-byte source skips the
  // loop and gets the digest of no bytes.
  sha256 = Hex(hash, length);
  return true;
}

}  // namespace

std::optional<CopiedFile> CopyFileToTemp(const std::string& source, int folderFd, const std::string& name,
                                         const WriteFn& write) {
  // Non-blocking, so that a pipe planted as a source cannot hold the worker.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  // The check runs on the opened descriptor itself, so the file that is checked is the file that
  // is read; anything but a regular file gives no copy.
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ::fcntl(in.get(), F_SETFL, 0);
  Fd out(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::nullopt;
  // The size comes from fstat, and CopyBytes must read exactly that many bytes or the copy fails.
  CopiedFile copy{name, {}, static_cast<std::uint64_t>(st.st_size), {}, false};
  // A failed close counts as a failed copy. Either failure unlinks the half-written file, so a
  // name left in the folder always holds a complete copy.
  if (!CopyBytes(in.get(), out.get(), copy.size, write, copy.sha256) || !out.Close()) {
    ::unlinkat(folderFd, name.c_str(), 0);
    return std::nullopt;
  }
  return copy;
}

std::string DefaultJobBase() {
  // Takes the first of the two variables that holds an absolute path to an existing directory; a
  // relative or missing value is passed over.
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* dir = std::getenv(variable);
    struct stat st {};
    if (dir && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  }
  return "/tmp";
}

std::optional<std::string> MakeJobFolder(const std::string& base) {
  // mkdtemp replaces the six X characters, giving each job a fresh folder.
  std::string tmpl = base + "/ostrel-install-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return std::nullopt;  // mkdtemp makes it 0700
  return tmpl;
}

bool SendToServer(Endpoint server, std::uint16_t code, ByteView body, int timeoutMs, CancelToken* cancel) {
  if (body.empty()) return false;
  // An address of 0 means no server is known, so nothing is attempted and EDESTADDRREQ is logged.
  if (server.addr == 0) {
    WriteErrorLog("Socket Error! Unable to Connect Message! Remote Install", EDESTADDRREQ);
    return false;
  }
  ServerConnection c = ConnectWatched(server, timeoutMs, cancel);
  const Socket& s = c.socket;
  if (!s) {
    // errno is read straight away and used both to choose the message and as the logged code.
    const int err = errno;
    WriteErrorLog(IsSocketCreateError(err) ? "Socket Error! Unable to Create Socket, Remote Install!"
                                           : "Socket Error! Unable to Connect Message! Remote Install",
                  err);
    return false;
  }
  SetIoTimeouts(s, timeoutMs);
  // Code, length and body in one send, so that no small segment waits.
  ByteWriter message;
  // A 10-byte body, for example, makes one 16-byte message: a 2-byte code, a 4-byte length and the
  // body.
  message.u16(code).u32(static_cast<std::uint32_t>(body.size())).raw(body);
  if (!SendAll(s, message.bytes().data(), message.size())) {
    WriteErrorLog("Socket Error! Unable to Send Message! Remote Install", errno);
    return false;
  }
  // No reply is read; the connection is shut down as soon as the message is sent.
  s.shutdownBoth();
  return true;
}

bool SendCopyExecAck(Endpoint server, std::uint32_t sequence, const std::string& id, std::uint16_t result,
                     int timeoutMs, CancelToken* cancel) {
  return SendToServer(server, COPY_EXECUTE_APP_ACK, BuildCopyExecAck(sequence, id, result), timeoutMs, cancel);
}

std::string RunQuestionText(const RunQuestion& q) {
  std::string text = "The server " + q.server + " asks this computer to open files it has copied here (job \"" +
                     q.jobId + "\"):\n";
  for (const CopiedFile& f : q.files)
    text += "\n" + f.name + "\n    " + std::to_string(f.size) + " bytes, SHA-256 " + f.sha256 + "\n";
  text += "\nOpen them? Open files only when you expected them.";
  return text;
}

// ---- the job -----------------------------------------------------------------------

struct CRemoteInstall::Job {
  struct Entry {
    std::string source;  // local path
    std::string name;
    bool run = false;
  };
  std::uint32_t sequence = 0;
  std::string id;  // wire text
  Endpoint server;
  std::vector<Entry> entries;
  std::vector<CopiedFile> copies;
};

// The worker's handoff to the user-interface thread does nothing, because results reach that
// thread only through hooks_.onUi.
CRemoteInstall::CRemoteInstall(Hooks hooks, Options options)
    // The jobs hand nothing back through the worker: a copy that has files
    // to open takes the onUi hook itself.
    : hooks_(std::move(hooks)), options_(std::move(options)), worker_([](std::function<void()>) {}) {
  // Port 0 and an empty folder base are replaced here, so later code can rely on both being set.
  if (options_.serverPort == 0) options_.serverPort = Net().serverRequestPort;
  if (options_.folderBase.empty()) options_.folderBase = DefaultJobBase();
}

// The worker is stopped before the members go, because queued work captures this.
CRemoteInstall::~CRemoteInstall() { worker_.Stop(); }

void CRemoteInstall::RunInBackground(Work work) {
  // A background hook runs the work without a cancel token, so its connects and reads cannot be
  // cut short.
  if (hooks_.background) {
    hooks_.background([work = std::move(work)] { work(nullptr); });
    return;
  }
  bool started = worker_.Run<bool>(
      [work = std::move(work)](CancelToken& cancel) {
        work(&cancel);
        return true;
      },
      {}, false);
  // Out of threads: the work (a copy, or an acknowledgement) is dropped
  // rather than the console ended, and rather than sent from the
  // user-interface thread.
  if (!started) WriteErrorLog("Remote install: no thread for the job's work", EAGAIN);
}

bool CRemoteInstall::RunJob(ByteView body, std::uint32_t from) {
  return RunJob(body, from, ReadRemoteInstallPolicy());
}

// A body without a readable head gets no acknowledgement, because it has no sequence or id to send
// back. Every later refusal sends COPY_FAILED. True means only that the copy was queued, not that
// it succeeded.
bool CRemoteInstall::RunJob(ByteView body, std::uint32_t from, const RemoteInstallPolicy& policy) {
  if (body.empty()) return false;
  if (body.size() > kMaxCopyExecJob) {
    WriteErrorLog("Remote install job refused: its body of " + std::to_string(body.size()) + " bytes is too long", 0);
    return false;
  }
  CopyExecParse parse = ParseCopyExecJob(body);
  if (!parse.head) return false;
  auto job = std::make_shared<Job>();
  job->sequence = parse.job.sequence;
  job->id = parse.job.id;
  // The acknowledgement goes to the address the job came from, at the configured server port.
  job->server = {from, options_.serverPort};
  if (!parse.lists) {
    Refuse(job, "its file lists are cut short");
    return false;
  }
  if (std::string why = JobRefusal(policy, from); !why.empty()) {
    Refuse(job, why);
    return false;
  }
  // Names are compared across both lists, because every file of the job is copied into the same
  // folder.
  std::set<std::string> names;
  for (const auto* list : {&parse.job.copyFiles, &parse.job.runFiles}) {
    for (const std::string& wire : *list) {
      std::optional<std::string> source = LocalSource(policy, wire);
      std::optional<std::string> name = CopyName(wire);
      if (!source || !name) {
        Refuse(job, "the file " + EscapeControl(Cp1252ToUtf8(wire)) + " is not in an allowed folder or has no plain name");
        return false;
      }
      if (!names.insert(*name).second) {
        Refuse(job, "two of its files are named " + EscapeControl(*name));
        return false;
      }
      // An entry's run flag records which list it came from.
      job->entries.push_back({*source, *name, list == &parse.job.runFiles});
    }
  }
  // The job is held by shared_ptr, so it stays alive through the worker and the onUi hook after
  // RunJob returns.
  RunInBackground([this, job](CancelToken* cancel) { CopyAndRunFiles(job, cancel); });
  return true;
}

void CRemoteInstall::Refuse(const std::shared_ptr<Job>& job, const std::string& why) {
  WriteErrorLog("Remote install job \"" + EscapeControl(Cp1252ToUtf8(job->id)) + "\" refused: " + why, 0);
  RunInBackground([this, job](CancelToken* cancel) { Acknowledge(job, COPY_FAILED, cancel); });
}

void CRemoteInstall::Acknowledge(const std::shared_ptr<Job>& job, std::uint16_t result, CancelToken* cancel) {
  SendCopyExecAck(job->server, job->sequence, job->id, result, options_.timeoutMs, cancel);
}

// Worker: every file into the job's own folder, in order; the first that
// fails ends the job. Files to open wait for the user's answer.
void CRemoteInstall::CopyAndRunFiles(const std::shared_ptr<Job>& job, CancelToken* cancel) {
  // A job with no files passes without making a folder.
  if (job->entries.empty()) {
    Acknowledge(job, EXEC_PASSED, cancel);
    return;
  }
  std::optional<std::string> folder = MakeJobFolder(options_.folderBase);
  // Files are created with openat against this descriptor, so each copy lands in the folder that
  // was just made.
  Fd folderFd(folder ? ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  if (folderFd.get() < 0) {
    WriteErrorLog("Remote install: unable to make a folder under " + options_.folderBase, errno);
    Acknowledge(job, COPY_FAILED, cancel);
    return;
  }
  bool anyToRun = false;
  for (const Job::Entry& e : job->entries) {
    std::optional<CopiedFile> copy = CopyFileToTemp(e.source, folderFd.get(), e.name, options_.write);
    if (!copy) {
      WriteErrorLog("Remote install: unable to copy " + EscapeControl(e.source), errno);
      Acknowledge(job, COPY_FAILED, cancel);
      return;
    }
    copy->path = *folder + "/" + e.name;
    copy->run = e.run;
    anyToRun = anyToRun || e.run;
    job->copies.push_back(std::move(*copy));
  }
  // When nothing is to be opened, the job passes as soon as every file has been copied.
  if (!anyToRun) {
    Acknowledge(job, EXEC_PASSED, cancel);
    return;
  }
  hooks_.onUi([this, job] { OpenRunFiles(job); });
}

// UI thread: the user decides; declining, or a file that does not open,
// fails the job.
void CRemoteInstall::OpenRunFiles(const std::shared_ptr<Job>& job) {
  RunQuestion question{EscapeControl(Cp1252ToUtf8(job->id)), Dotted(job->server.addr), {}};
  for (const CopiedFile& f : job->copies)
    if (f.run) question.files.push_back(f);
  // Declining fails the job. Files marked run are opened in order, and after the first that does
  // not open the rest are skipped.
  hooks_.ask(question, [this, job](bool open) {
    bool opened = open;
    for (const CopiedFile& f : job->copies) {
      if (!opened || !f.run) continue;
      opened = hooks_.open(f.path);
      if (!opened) WriteErrorLog("Remote install: unable to open " + EscapeControl(f.path), 0);
    }
    std::uint16_t result = opened ? EXEC_PASSED : COPY_FAILED;
    // The acknowledgement is sent on the worker, not from the user-interface thread that runs this
    // callback.
    RunInBackground([this, job, result](CancelToken* cancel) { Acknowledge(job, result, cancel); });
  });
}

}  // namespace ostrel
