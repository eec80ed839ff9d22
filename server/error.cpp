// Logs, error records and the error handler. Every line is formatted first
// and then written to its log file with one write(2) at once: the files are
// opened for appending, so lines of different threads never mix and appear in
// the order they were written, and no thread waits on another's write in a
// lock of ours (a thread stopped while holding one would stop every request).
// Error records pass the flood throttle first.
#include "server/error.h"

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

namespace ostrel::server {
namespace {

struct LogSlot {
  // Shared while a line is written, held alone while the stream changes.
  std::shared_mutex lock;
  std::FILE* stream = nullptr;
};

std::array<LogSlot, 4> g_logs;
void (*g_lastRites)() = nullptr;
std::atomic<std::FILE*> g_echo{nullptr};

LogSlot& Slot(Log log) { return g_logs[static_cast<int>(log)]; }

// A log that was never opened writes to standard output; the error log to
// standard error. Those go through stdio, which others use too.
std::FILE* Fallback(Log log) { return log == Log::Error ? stderr : stdout; }
std::mutex g_fallbackLock;

void WriteLine(Log log, std::string_view line) {
  LogSlot& slot = Slot(log);
  std::shared_lock<std::shared_mutex> guard(slot.lock);
  if (slot.stream) {
    // Nothing is ever left in the stream's buffer: every line goes straight to the file.
    WriteFully(::fileno(slot.stream), line.data(), line.size());
    return;
  }
  guard.unlock();
  std::lock_guard<std::mutex> fallback(g_fallbackLock);
  std::FILE* out = Fallback(log);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace

void LogPrintf(Log log, const char* format, ...) {
  char small[512];
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string large;
  if (n >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
  }
  va_end(again);
  if (n > 0) WriteLine(log, {large.empty() ? small : large.data(), static_cast<std::size_t>(n)});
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

void FlushErrorSummaries(bool all) {
  std::vector<RecordThrottle::Summary> summaries;
  {
    std::lock_guard<std::mutex> guard(g_throttleLock);
    summaries = g_throttle.due(std::chrono::steady_clock::now(), all);
  }
  PrintSummaries(summaries);
}

void SetErrorThrottle(RecordThrottle throttle) {
  std::lock_guard<std::mutex> guard(g_throttleLock);
  g_throttle = std::move(throttle);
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
  FlushErrorSummaries(true);
  FlushLogs();
  if (g_lastRites) g_lastRites();
  ::_exit(exitCode);
}

bool OpenStartupErrorLog() {
  std::FILE* f = std::fopen("error.log", "a+");
  if (!f) return false;
  SetLogStream(Log::Error, f);
  return true;
}

void SetLogStream(Log log, std::FILE* stream) {
  LogSlot& slot = Slot(log);
  std::lock_guard<std::shared_mutex> guard(slot.lock);
  slot.stream = stream;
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
}

void FlushLogs() {
  FlushErrorSummaries();
  for (LogSlot& slot : g_logs) {
    std::shared_lock<std::shared_mutex> guard(slot.lock);
    if (slot.stream) std::fflush(slot.stream);
  }
  std::fflush(stdout);
  std::fflush(stderr);
}

void SetLastRitesHook(void (*hook)()) { g_lastRites = hook; }

}  // namespace ostrel::server
