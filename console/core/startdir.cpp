// The console's start directory.
#include "console/core/startdir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace ostrel {
namespace {

// The folder set by the last successful InitStartDirectory; it stays empty until then, and
// StartPath reads it.
std::string g_startDirectory;

// Creates every prefix of dir that ends before a slash, then dir itself. The search starts at
// index 1, so "/" alone is never tried. For example, "/a/b" tries "/a", then "/a/b". An existing
// entry (EEXIST) passes. Any other error stops with errno set.
bool MakeDirs(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string DefaultStartDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/ostrel";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/ostrel";
  return {};
}

bool InitStartDirectory(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') {
    errno = EINVAL;
    return false;
  }
  // Trailing slashes go so that StartPath never joins with "//". For example, "/a/" becomes "/a".
  // The size check keeps "/" itself.
  std::string clean = dir;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  if (!MakeDirs(clean)) return false;
  struct stat st {};
  // MakeDirs accepts EEXIST even when a file holds the name, so the path is checked here.
  if (::stat(clean.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // The notes and the error log are the user's own: nobody else may look.
  if ((st.st_mode & 07777) != 0700 && ::chmod(clean.c_str(), 0700) != 0) return false;
  // Stored only once every check has passed, so a failed call leaves the earlier folder in place.
  g_startDirectory = clean;
  return true;
}

std::string StartPath(std::string_view fileName) {
  std::string path = g_startDirectory;
  path += '/';
  path += fileName;
  return path;
}

}  // namespace ostrel
