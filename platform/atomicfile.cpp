// Atomic replacement of a file.
#include "platform/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fileio.h"

namespace ostrel {

bool IsTemporaryName(std::string_view fileName) { return fileName.starts_with(kTempPrefix); }

// The kernel tells the mask in the process's status; a kernel too old for
// that gets the usual 022.
mode_t DocumentMode() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

void RemoveTemporaryFiles(const std::string& dir) {
  std::string base = dir.empty() ? "." : dir;
  DIR* d = ::opendir(base.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d))
    if (IsTemporaryName(e->d_name)) ::unlinkat(::dirfd(d), e->d_name, 0);
  ::closedir(d);
}

namespace {

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Root replacing a file in another user's folder (an administrator running
// a command-line form of the server in the service's working folder) leaves
// the file to that user: the new file takes the old one's owner and group, or
// a new file the folder's, so that the service can still read what it keeps
// there. Anyone else's files are theirs as they write them.
void KeepOwner(int fd, const std::string& path, const std::string& dir) {
  if (::geteuid() != 0) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (::stat(dir.c_str(), &st) != 0) return;
  }
  if (st.st_uid == 0 && st.st_gid == 0) return;
  // A file whose owner cannot be set is still written: what it holds is
  // what the caller asked for.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) return;
}

}  // namespace

int CreateTemporaryFile(const std::string& path, std::string* tmpPath) {
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = FolderOf(path) + "/" + std::string(kTempPrefix) + name + ".XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  // mkstemp creates the file exclusively and with mode 0600.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd >= 0) tmpPath->assign(tmp.data());
  return fd;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  return ReplaceFileWith(path, [bytes](int fd) { return WriteFully(fd, bytes.data(), bytes.size()); }, mode);
}

bool ReplaceFileWith(const std::string& path, const std::function<bool(int fd)>& write, mode_t mode) {
  std::string dir = FolderOf(path);
  std::string tmpName;
  int fd = CreateTemporaryFile(path, &tmpName);
  if (fd < 0) return false;
  const char* tmp = tmpName.c_str();
  auto fail = [&] {
    int saved = errno;
    ::close(fd);
    ::unlink(tmp);
    errno = saved;
    return false;
  };
  if (::fchmod(fd, mode) != 0) return fail();
  KeepOwner(fd, path, dir);
  if (!write(fd)) return fail();
  if (::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp);
    errno = saved;
    return false;
  }
  if (::rename(tmp, path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp);
    errno = saved;
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace ostrel
