// Machine database files on disk; see machinedir.h.
#include "platform/machinedir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "platform/textcodec.h"
#include "protocol/machinefile.h"

namespace ostrel {

namespace {

std::string DirForListing(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Up to `cap` bytes from fd; false on a read error.
bool ReadAtMost(int fd, Bytes& out, std::size_t cap) {
  out.resize(cap);
  long got = ReadUpTo(fd, out.data(), cap);
  if (got < 0) return false;
  out.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace

std::string MachineFilePath(const std::string& dir, std::string_view name) { return dir + std::string(name); }

MachineFileRead ReadMachineFile(const std::string& path) {
  MachineFileRead result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat st{};
  Bytes bytes;
  result.status = MachineFileStatus::Damaged;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = errno;
  } else if (!ReadAtMost(fd, bytes, MAX_MACHINE_FILE)) {
    result.error = errno;
  } else if (auto stored = DecodeMachineFilePrefix(bytes)) {
    result.status = stored->cut ? MachineFileStatus::Truncated : MachineFileStatus::Ok;
    result.report.assign(stored->report.begin(), stored->report.end());
  }
  ::close(fd);
  return result;
}

bool WriteMachineFile(const std::string& path, ByteView report) {
  auto file = EncodeMachineFile(report);
  if (!file) {
    errno = EFBIG;
    return false;
  }
  return ReplaceFileAtomically(path, AsString(*file));
}

std::optional<std::vector<std::string>> ListMachineFiles(const std::string& dir, std::vector<std::string>* others) {
  const std::string base = DirForListing(dir);
  DIR* d = ::opendir(base.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || IsTemporaryName(name)) continue;
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) regular = IsRegularFile(base + "/" + name);
    if (regular) names.push_back(std::move(name));
    else if (others) others->push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

std::optional<std::string> FindMachineFile(const std::string& dir, std::string_view machine) {
  if (!IsPlainMachineName(machine) || IsTemporaryName(machine)) return std::nullopt;
  std::string exact(machine);
  if (IsRegularFile(MachineFilePath(dir, exact))) return exact;
  auto names = ListMachineFiles(dir);
  if (!names) return std::nullopt;
  for (const auto& name : *names)
    if (AsciiIEquals(name, machine)) return name;
  return std::nullopt;
}

}  // namespace ostrel
