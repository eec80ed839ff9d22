// Logs, error records and the error handler. Every line is formatted first
// and then written to its log file with one write(2) at once: the files are
// opened for appending, so lines of different threads never mix and appear in
// the order they were written, and no thread waits on another's write in a
// lock of ours (a thread stopped while holding one would stop every request).
// Error records and the lines peers cause pass a flood throttle first, and a
// file past its cap is moved aside once.
#include "server/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/textcodec.h"

namespace ostrel::server {
namespace {

struct LogSlot {
  // Shared while a line is written, held alone while the stream changes.
  std::shared_mutex lock;
  std::FILE* stream = nullptr;
  std::string path;                    // of a file of ours, rotated at the cap; empty: the caller's stream
  std::atomic<std::uint64_t> size{0};  // of that file, as its lines are counted
};

std::array<LogSlot, 4> g_logs;
std::atomic<std::uint64_t> g_fileCap{kLogFileCap};
void (*g_lastRites)() = nullptr;
std::atomic<std::FILE*> g_echo{nullptr};

LogSlot& Slot(Log log) { return g_logs[static_cast<int>(log)]; }

// A log that was never opened writes to standard output; the error log to
// standard error. Those go through stdio, which others use too.
std::FILE* Fallback(Log log) { return log == Log::Error ? stderr : stdout; }
std::mutex g_fallbackLock;

// A line past the longest is cut, and says so on a line of its own length.
std::string CutLine(std::string_view line) {
  std::string tail = " ... (cut from " + std::to_string(line.size()) + " bytes)\n";
  std::string cut(line.substr(0, kMaxLogLine - tail.size()));
  return cut + tail;
}

// Moves the full file aside, replacing the one moved aside before, and
// begins a new one under its name. False, with the file left as it was,
// when either cannot be done.
bool MoveAside(LogSlot& slot) {
  const std::string aside = slot.path + ".1";
  if (::rename(slot.path.c_str(), aside.c_str()) != 0) return false;
  std::FILE* fresh = std::fopen(slot.path.c_str(), "a+");
  if (!fresh) {
    ::rename(aside.c_str(), slot.path.c_str());
    return false;
  }
  std::fclose(slot.stream);
  slot.stream = fresh;
  return true;
}

// With the slot held alone, before a line of n bytes: the file's real size
// decides, since another program may have emptied it (logrotate's
// copytruncate). A file that cannot be moved aside is tried again after
// another cap's worth of lines, and meanwhile takes them as it is.
void RotateIfFullLocked(LogSlot& slot, std::uint64_t n) {
  struct stat st {};
  std::uint64_t size = ::fstat(::fileno(slot.stream), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size > 0 && size + n > g_fileCap.load()) {
    MoveAside(slot);
    size = 0;
  }
  slot.size.store(size + n);
}

// False when the log has no stream.
bool WriteToStream(LogSlot& slot, std::string_view line) {
  {
    std::shared_lock<std::shared_mutex> guard(slot.lock);
    if (!slot.stream) return false;
    // Nothing is ever left in the stream's buffer: every line goes straight to the file.
    if (slot.path.empty() || slot.size.fetch_add(line.size()) + line.size() <= g_fileCap.load()) {
      WriteFully(::fileno(slot.stream), line.data(), line.size());
      return true;
    }
  }
  std::lock_guard<std::shared_mutex> guard(slot.lock);
  if (!slot.stream) return false;
  if (!slot.path.empty()) RotateIfFullLocked(slot, line.size());
  WriteFully(::fileno(slot.stream), line.data(), line.size());
  return true;
}

void WriteLine(Log log, std::string_view line) {
  std::string cut;
  if (line.size() > kMaxLogLine) {
    cut = CutLine(line);
    line = cut;
  }
  if (WriteToStream(Slot(log), line)) return;
  std::lock_guard<std::mutex> fallback(g_fallbackLock);
  std::FILE* out = Fallback(log);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// The text of a format, in `small` when it fits and in `large` when not.
std::string_view FormatLine(char (&small)[512], std::string& large, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
  }
  va_end(again);
  if (n <= 0) return {};
  return {large.empty() ? small : large.data(), static_cast<std::size_t>(n)};
}

std::mutex g_peerLinesLock;
std::array<RecordThrottle, 4> g_peerLines{RecordThrottle{kPeerLineLimits}, RecordThrottle{kPeerLineLimits},
                                          RecordThrottle{kPeerLineLimits}, RecordThrottle{kPeerLineLimits}};

// "<the first line left out> (<count> more in <n> s[ from several sources])".
void WritePeerSummaries(Log log, const std::vector<RecordThrottle::Summary>& summaries) {
  for (const auto& s : summaries) {
    std::string_view sample = s.sample;
    if (!sample.empty() && sample.back() == '\n') sample.remove_suffix(1);
    std::string line(sample);
    line += " (" + std::to_string(s.leftOut) + " more in " + std::to_string(s.seconds) + " s";
    if (s.context == RecordThrottle::kSeveralSources) line += " from several sources";
    line += ")\n";
    WriteLine(log, line);
  }
}

void FlushPeerLines(bool all) {
  for (Log log : {Log::Error, Log::Client, Log::Server, Log::Msg}) {
    std::vector<RecordThrottle::Summary> summaries;
    {
      std::lock_guard<std::mutex> guard(g_peerLinesLock);
      summaries = g_peerLines[static_cast<int>(log)].due(std::chrono::steady_clock::now(), all);
    }
    WritePeerSummaries(log, summaries);
  }
}

}  // namespace

void LogPrintf(Log log, const char* format, ...) {
  char small[512];
  std::string large;
  va_list args;
  va_start(args, format);
  std::string_view line = FormatLine(small, large, format, args);
  va_end(args);
  if (!line.empty()) WriteLine(log, line);
}

void PeerLogPrintf(Log log, std::string_view peer, const char* format, ...) {
  char small[512];
  std::string large;
  va_list args;
  va_start(args, format);
  std::string_view line = FormatLine(small, large, format, args);
  va_end(args);
  std::vector<RecordThrottle::Summary> summaries;
  bool admitted;
  {
    std::lock_guard<std::mutex> guard(g_peerLinesLock);
    RecordThrottle& throttle = g_peerLines[static_cast<int>(log)];
    auto now = std::chrono::steady_clock::now();
    summaries = throttle.due(now);
    // The sample is kept no longer than a line is written.
    admitted = throttle.admit({"", "", 0, format, peer, line.substr(0, kMaxLogLine)}, now);
  }
  WritePeerSummaries(log, summaries);
  if (admitted && !line.empty()) WriteLine(log, line);
}

std::string LoggedName(std::string_view name) {
  constexpr std::size_t kLongestHostName = 253;
  if (name.size() <= kLongestHostName) return EscapeControl(name);
  return EscapeControl(name.substr(0, kLongestHostName)) + "... (" + std::to_string(name.size()) + " bytes)";
}

namespace {

std::mutex g_throttleLock;
RecordThrottle g_throttle;

void PrintRecord(std::string_view function, std::string_view file, int line, std::string_view message,
                 std::string_view context, int lastError) {
  std::string when = CtimeText();
  LogPrintf(Log::Error, "%.*s:%.*s:%d:%.*s:%.*s:%d:%s", static_cast<int>(function.size()), function.data(),
            static_cast<int>(file.size()), file.data(), line, static_cast<int>(message.size()), message.data(),
            static_cast<int>(context.size()), context.data(), lastError, when.c_str());
}

void PrintSummaries(const std::vector<RecordThrottle::Summary>& summaries) {
  for (const auto& s : summaries) PrintRecord(s.function, s.file, s.line, s.message, s.context, 0);
}

}  // namespace

void ReportError(const ErrorPlace& where, Severity severity, std::string_view message, std::string_view context,
                 int error) {
  int lastError = errno;
  bool admitted;
  std::vector<RecordThrottle::Summary> summaries;
  {
    std::lock_guard<std::mutex> guard(g_throttleLock);
    auto now = std::chrono::steady_clock::now();
    summaries = g_throttle.due(now);
    admitted = g_throttle.admit({where.function, where.file, where.line, message, context}, now);
  }
  PrintSummaries(summaries);
  if (admitted) PrintRecord(where.function, where.file, where.line, message, context, error);
  if (std::FILE* terminal = g_echo.load(); terminal && admitted)
    std::fprintf(terminal, "OstrelServer: %.*s%s%s%s\n", static_cast<int>(message.size()), message.data(),
                 error ? " (" : "", error ? std::strerror(error) : "", error ? ")" : "");
  errno = lastError;
  ErrorHandler(severity, message, error ? ERRSRC_CRT : ERRSRC_NONE, error);
}

void FlushLogSummaries(bool all) {
  std::vector<RecordThrottle::Summary> summaries;
  {
    std::lock_guard<std::mutex> guard(g_throttleLock);
    summaries = g_throttle.due(std::chrono::steady_clock::now(), all);
  }
  PrintSummaries(summaries);
  FlushPeerLines(all);
}

void SetLogThrottles(RecordThrottle::Limits records, RecordThrottle::Limits peerLines) {
  {
    std::lock_guard<std::mutex> guard(g_throttleLock);
    g_throttle = RecordThrottle(records);
  }
  std::lock_guard<std::mutex> guard(g_peerLinesLock);
  for (RecordThrottle& t : g_peerLines) t = RecordThrottle(peerLines);
}

void EchoErrorRecords(std::FILE* terminal) { g_echo.store(terminal); }

namespace {

// A stop is also said on standard error, so that whoever started the server
// (a terminal, or the service manager's journal) sees why it ended, not only
// error.log. Said once: where the error log or the command-line forms' echo
// already is standard error, the record has been said there.
void SayStop(std::string_view message, ErrorSource source, int code) {
  std::FILE* errorLog = LogStream(Log::Error);
  if (errorLog == nullptr || errorLog == stderr || g_echo.load() == stderr) return;
  bool system = source != ERRSRC_NONE && code != 0;
  std::lock_guard<std::mutex> fallback(g_fallbackLock);
  std::fprintf(stderr, "OstrelServer: %.*s%s%s%s; the server stops (see error.log)\n", static_cast<int>(message.size()),
               message.data(), system ? " (" : "", system ? std::strerror(code) : "", system ? ")" : "");
  std::fflush(stderr);
}

}  // namespace

void ErrorHandler(Severity severity, std::string_view message, ErrorSource source, int code) {
  if (severity == SEV_WARNING) return;
  SayStop(message, source, code);
  EndProcess(code != 0 ? code : 1);
}

void EndProcess(int exitCode) {
  FlushLogSummaries(true);
  FlushLogs();
  if (g_lastRites) g_lastRites();
  ::_exit(exitCode);
}

bool OpenStartupErrorLog() { return OpenLogFile(Log::Error, "error.log"); }

bool OpenLogFile(Log log, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "a+");
  if (!f) return false;
  struct stat st {};
  LogSlot& slot = Slot(log);
  std::lock_guard<std::shared_mutex> guard(slot.lock);
  slot.stream = f;
  slot.path = path;
  slot.size.store(::fstat(::fileno(f), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
  return true;
}

void SetLogFileCap(std::uint64_t bytes) { g_fileCap.store(bytes); }

void SetLogStream(Log log, std::FILE* stream) {
  LogSlot& slot = Slot(log);
  std::lock_guard<std::shared_mutex> guard(slot.lock);
  slot.stream = stream;
  slot.path.clear();
}

std::FILE* LogStream(Log log) {
  LogSlot& slot = Slot(log);
  std::shared_lock<std::shared_mutex> guard(slot.lock);
  return slot.stream;
}

void CloseLogStream(Log log) {
  LogSlot& slot = Slot(log);
  std::lock_guard<std::shared_mutex> guard(slot.lock);
  if (slot.stream && slot.stream != stdout && slot.stream != stderr) std::fclose(slot.stream);
  slot.stream = nullptr;
  slot.path.clear();
}

void FlushLogs() {
  FlushLogSummaries();
  for (LogSlot& slot : g_logs) {
    std::shared_lock<std::shared_mutex> guard(slot.lock);
    if (slot.stream) std::fflush(slot.stream);
  }
  std::fflush(stdout);
  std::fflush(stderr);
}

void SetLastRitesHook(void (*hook)()) { g_lastRites = hook; }

}  // namespace ostrel::server
