// The server's four logs, the one-line error record every failure writes, and
// the central error handler with its three severities. Every log is bounded:
// a line is cut at a length, a peer's flood of one kind of line is summarised,
// and a log file past its cap is moved aside once and begun again.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "server/recordthrottle.h"

namespace ostrel::server {

enum Severity { SEV_FATAL = 17, SEV_CRITICAL = 18, SEV_WARNING = 19 };
enum ErrorSource { ERRSRC_NONE = 151, ERRSRC_WIN32 = 152, ERRSRC_CRT = 153 };

enum class Log { Error, Client, Server, Msg };

// Writes one formatted line (the caller supplies the newline) and flushes it.
void LogPrintf(Log log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a line that a peer causes (a poll, a request): one kind of
// line (one format) from one peer is written a few times an interval, then
// only counted, and a summary line says how many more came.
void PeerLogPrintf(Log log, std::string_view peer, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The limits of the peers' lines: an honest console causes one line of a kind
// in an interval, and a LAN of a few thousand of them stays below the kind's.
inline constexpr RecordThrottle::Limits kPeerLineLimits{std::chrono::seconds(10), 10, 4000};

// A name from the network as a log shows it: control bytes escaped, and cut
// after the longest a host name can be (253 bytes), saying how long it was.
std::string LoggedName(std::string_view name);
// A longer line is cut there: only a name or a text from the network makes one.
inline constexpr std::size_t kMaxLogLine = 4096;
// Where an error record says it comes from: the reporting function, its
// source file as the build names it, and the line.
struct ErrorPlace {
  std::string_view function, file;
  int line = 0;
};
#define ERROR_PLACE (::ostrel::server::ErrorPlace{__func__, __FILE_NAME__, __LINE__})

// The one way the server reports a failure: the error record
// "function:file:line:message:context:error:ctime", written from `where` with
// `error` as its last-error value (0 for a finding of the server's own), then
// the severity: SEV_WARNING goes on, SEV_FATAL and SEV_CRITICAL end the
// process with `error` as its exit code (see ErrorHandler). Floods of one
// kind are summarised (see RecordThrottle). errno is left as it was.
void ReportError(const ErrorPlace& where, Severity severity, std::string_view message, std::string_view context,
                 int error);
// Reports from the caller's own place.
#define REPORT_ERROR(severity, message, context, error) \
  ::ostrel::server::ReportError(ERROR_PLACE, (severity), (message), (context), (error))
// Writes the summaries, in every log, of the throttles' intervals that are
// over (all of them when `all`, as the process ends).
void FlushLogSummaries(bool all = false);
// Puts the throttles in place afresh: the error records', and each log's for
// its peers' lines.
void SetLogThrottles(RecordThrottle::Limits records = {}, RecordThrottle::Limits peerLines = kPeerLineLimits);
// The command-line forms also show each record's message, and the error when
// there is one, on their terminal.
void EchoErrorRecords(std::FILE* terminal);

// SEV_WARNING returns; SEV_FATAL and SEV_CRITICAL say the message (and the
// system's error) on standard error and end the process with the error code
// (1 when the code is 0: a stop for a failure never exits 0). It writes no
// record: ReportError writes the record first and calls it.
void ErrorHandler(Severity severity, std::string_view message, ErrorSource source, int code);
// Flushes the logs, releases the instance lock last and ends the process.
[[noreturn]] void EndProcess(int exitCode);

// Where each log goes. The error log starts as "error.log" of the working
// directory; InitializeLogFiles moves it and opens the others.
bool OpenStartupErrorLog();
// Opens the file for appending as the log (false, errno set, when it cannot:
// the log is then left to standard output or error). Once a line would take
// the file past the cap, the file is first renamed to "<path>.1", replacing
// the one before, and a new one begun under its own name; where that cannot
// be done the lines go on into the file as it is.
bool OpenLogFile(Log log, const std::string& path);
inline constexpr std::uint64_t kLogFileCap = std::uint64_t{32} << 20;
// Another cap for the log files (tests).
void SetLogFileCap(std::uint64_t bytes);
// A stream of the caller's, never rotated.
void SetLogStream(Log log, std::FILE* stream);
std::FILE* LogStream(Log log);
void CloseLogStream(Log log);
void FlushLogs();

// Called by EndProcess just before the process ends (the instance lock).
void SetLastRitesHook(void (*hook)());

}  // namespace ostrel::server
