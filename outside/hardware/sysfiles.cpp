// Small readers of the probe's sources; see sysfiles.h.
#include "outside/hardware/sysfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fileio.h"
#include "platform/textcodec.h"

namespace ostrel::hardware {

// Trailing slashes are stripped, so "/srv/fix/" plus "/proc/uptime" gives "/srv/fix/proc/uptime";
// a root of "" or "/" leaves the path unchanged.
std::string InRoot(const std::string& root, std::string_view path) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

// True for "", "/", "//" or any root made only of slashes.
bool IsLiveRoot(const std::string& root) { return root.find_first_not_of('/') == std::string::npos; }

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t cap) { return ReadWholeFile(path, cap); }

std::string ReadFirstLine(const std::string& path) {
  // Capped at 64 KiB; an unreadable or larger file gives "".
  auto text = ReadSmallFile(path, 64 * 1024);
  if (!text) return {};
  std::string_view v = *text;
  // With no newline, the whole text is the first line.
  return std::string(Trim(v.substr(0, v.find('\n'))));
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // Sorting makes the result independent of the order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

std::string LinkTargetName(const std::string& path) {
  char buf[4096];
  // One byte is held back and the length is taken from n, because readlink does not end the text
  // with a zero byte; an error (for example, a path that is not a link) gives n < 0 and thus "".
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string_view target(buf, static_cast<std::size_t>(n));
  // "../../devices/pci0000:00/eth0" gives "eth0".
  if (auto slash = target.rfind('/'); slash != std::string_view::npos) target.remove_prefix(slash + 1);
  return std::string(target);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\r\n"); }

// Only the first separator splits, so "A=b=c" gives key "A" and value "b=c"; a line without one
// returns false and leaves key and value untouched.
bool SplitField(std::string_view line, char sep, std::string_view& key, std::string_view& value) {
  auto at = line.find(sep);
  if (at == std::string_view::npos) return false;
  key = Trim(line.substr(0, at));
  value = Trim(line.substr(at + 1));
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace ostrel::hardware
