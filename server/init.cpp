// Data initialisation, directories and log files.
#include "server/init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "protocol/codes.h"
#include "server/config.h"
#include "server/error.h"
#include "server/frontend.h"
#include "server/syslist.h"

namespace ostrel::server {

// Clears the system list and puts every setting back to its default; anything loaded into
// Settings() before this call is lost.
void InitializeData() {
  SysList().clear();
  Settings() = DefaultSettings();
}

void MyMkdir(const std::string& path) {
  // Walk the path and create each missing level; a level that exists as
  // something other than a directory stops the server.
  for (std::size_t end = 1; end <= path.size(); ++end) {
    // Only prefixes ending before a '/' or at the path's end are tried: for "a/b" these are "a"
    // and then "a/b". A leading "/" alone is never tried, because end starts at 1.
    if (end < path.size() && path[end] != '/') continue;
    std::string part = path.substr(0, end);
    // With "./logs", the prefix "." is skipped, and so is "..".
    if (part.empty() || part == "." || part == "..") continue;
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0) {
      // EEXIST is accepted because the directory may appear between the stat and the mkdir.
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        REPORT_ERROR(SEV_CRITICAL, "Unable to create directory", "", errno);
      }
    } else if (!S_ISDIR(st.st_mode)) {
      REPORT_ERROR(SEV_CRITICAL, "Invalid directory specified", "", ENOTDIR);
    }
  }
}

void CreateDataDirectories() {
  // Settings left empty create nothing.
  for (const std::string* setting : {&Settings().logPath, &Settings().databasePath, &Settings().reportPath})
    if (!setting->empty()) MyMkdir(AsPath(*setting));
}

int AppendFile(const std::string& source, const std::string& destination) {
  struct stat st {};
  // An existing destination that is not a regular file is refused before either file is opened. A
  // missing destination is created by the "ab" open.
  if (::stat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return 0;
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) return 0;
  std::FILE* out = std::fopen(destination.c_str(), "ab");
  if (!out) {
    std::fclose(in);
    return 0;
  }
  char buf[8192];
  std::size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = ok && std::fwrite(buf, 1, n, out) == n;
  std::fclose(in);
  // Closing the output can fail while flushing buffered data, so a failed close also counts as
  // failure.
  return (std::fclose(out) == 0 && ok) ? 1 : 0;
}

namespace {

void OpenEventLog(Log log, const std::string& name, const char* failure) {
  if (OpenLogFile(log, LogDir() + name)) return;
  REPORT_ERROR(SEV_WARNING, failure, "", errno);
  SetLogStream(log, nullptr);  // standard output
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Moves the start-up error log of the working directory under LogPath,
// keeping the lines of earlier runs before this run's.
void MoveErrorLog() {
  std::string moved = LogDir() + "error.log";
  // If the two names are one file, appending and then unlinking would destroy the log.
  if (SameFile("error.log", moved)) return;  // LogPath names the working directory
  std::FILE* early = LogStream(Log::Error);
  // The stream is detached before it is closed, so nothing writes through a closed FILE.
  SetLogStream(Log::Error, nullptr);
  if (early && std::fclose(early) != 0) {
    ShowServerMessage("Error in closing error.log file");
    OpenStartupErrorLog();
    return;
  }
  if (!AppendFile("error.log", moved)) {
    ShowServerMessage("Error in appending error.log file");
    OpenStartupErrorLog();
    return;
  }
  // The unlink comes only after a successful append, so lines from earlier runs are not lost.
  if (::unlink("error.log") != 0) {
    ShowServerMessage("Error in moving error.log file");
    OpenStartupErrorLog();
    return;
  }
  if (!OpenLogFile(Log::Error, moved)) {
    REPORT_ERROR(SEV_WARNING, "Unable to open error.log for writing", "", errno);  // on standard error
  }
}

}  // namespace

void InitializeLogFiles() {
  OpenEventLog(Log::Client, "client.log", "Unable to open client.log for writing");
  OpenEventLog(Log::Server, "server.log", "Unable to open server.log for writing");
  if (!Settings().logPath.empty()) MoveErrorLog();
  OpenEventLog(Log::Msg, "msg.log", "Unable to open msg.log for writing");
}

int IsStoreFilePresent(const std::string& path, const char* what, const ErrorPlace& asking) {
  struct stat st {};
  // Any stat failure counts as absent, not only ENOENT.
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return 1;
  errno = EISDIR;
  ReportError(asking, SEV_WARNING, std::string(what) + " file exist as a directory", "", EISDIR);
  return ERR_FAILED;
}

}  // namespace ostrel::server
