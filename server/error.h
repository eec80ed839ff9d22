// The server's four logs, the one-line error record every failure writes, and
// the central error handler with its three severities.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ostrel::server {

enum Severity { SEV_FATAL = 17, SEV_CRITICAL = 18, SEV_WARNING = 19 };
enum ErrorSource { ERRSRC_NONE = 151, ERRSRC_WIN32 = 152, ERRSRC_CRT = 153 };

enum class Log { Error, Client, Server, Msg };

// Writes one formatted line (the caller supplies the newline) and flushes it.
void LogPrintf(Log log, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The error record: "function:file:line:message:context:errno:ctime".
void WriteErrorRecord(const char* function, const char* file, int line, std::string_view message,
                      std::string_view context);
#define ERROR_RECORD(message, context) \
  ::ostrel::server::WriteErrorRecord(__func__, __FILE_NAME__, __LINE__, (message), (context))

// SEV_WARNING returns; SEV_FATAL and SEV_CRITICAL end the process with the
// error code (1 when the code is 0: a stop for a failure never exits 0).
void ErrorHandler(Severity severity, std::string_view message, ErrorSource source, int code);
// Flushes the logs, releases the instance lock last and ends the process.
[[noreturn]] void EndProcess(int exitCode);

// Where each log goes. The error log starts as "error.log" of the working
// directory; InitializeLogFiles moves it and opens the others.
bool OpenStartupErrorLog();
void SetLogStream(Log log, std::FILE* stream);
std::FILE* LogStream(Log log);
void CloseLogStream(Log log);
void FlushLogs();

// Called by EndProcess just before the process ends (the instance lock).
void SetLastRitesHook(void (*hook)());

}  // namespace ostrel::server
