// Machine database files on disk; see machinedir.h.
#include "platform/machinedir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/atomicfile.h"
#include "platform/fileio.h"
#include "platform/textcodec.h"
#include "protocol/machinefile.h"

namespace ostrel {

namespace {

// An empty dir means the working directory, which opendir and stat need spelled as ".";
// MachineFilePath keeps the "" so that it yields the bare name.
std::string DirForListing(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

// stat follows symbolic links, so a link to a regular file counts as regular; a dangling link or
// any other stat failure counts as not regular.
bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Plain concatenation: the rule that dir is "" or ends in "/" is what makes this a path, e.g.
// "db/" + "pc7" gives "db/pc7".
std::string MachineFilePath(const std::string& dir, std::string_view name) { return dir + std::string(name); }

// O_NONBLOCK keeps the open itself from hanging on a FIFO with no writer; type and size come from
// the descriptor, not the path, so they describe the file that is actually open even if the name
// is replaced meanwhile.
OpenMachineFile::OpenMachineFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  struct stat st{};
  // When the open fails, fd_ stays -1 and read() reports Missing; when only fstat fails, the
  // descriptor stays open for the destructor and read() reports Damaged, both with this errno.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error_ = errno;
    return;
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = static_cast<std::size_t>(st.st_size);
}

OpenMachineFile::~OpenMachineFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left with -1, so only one of the two ever closes the descriptor.
OpenMachineFile::OpenMachineFile(OpenMachineFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), error_(o.error_), regular_(o.regular_), size_(o.size_) {}

OpenMachineFile& OpenMachineFile::operator=(OpenMachineFile&& o) noexcept {
  if (this != &o) {
    // The descriptor this object held is closed before it takes the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    error_ = o.error_;
    regular_ = o.regular_;
    size_ = o.size_;
  }
  return *this;
}

// Status ladder: Missing while there is no descriptor, Damaged for a non-regular file or a failed
// read, otherwise whatever MachineFileOf makes of the bytes.
MachineFileBytes OpenMachineFile::read() {
  MachineFileBytes result;
  result.error = error_;
  if (fd_ < 0) return result;
  result.status = MachineFileStatus::Damaged;
  if (!regular_) return result;
  // Files are replaced whole, never changed in place: the size holds for the read.
  result.bytes.resize(std::min(size_, MAX_MACHINE_FILE));
  // The buffer is capped at MAX_MACHINE_FILE, so a larger file is judged on its leading bytes
  // only.
  long got = ReadUpTo(fd_, result.bytes.data(), result.bytes.size());
  if (got < 0) {
    result.error = errno;
    result.bytes.clear();
    return result;
  }
  // The buffer shrinks to what was read, so a file shorter than its fstat size is judged on the
  // bytes there are.
  result.bytes.resize(static_cast<std::size_t>(got));
  // MachineFileOf starts from error 0, so the open's errno is copied back over it.
  MachineFileBytes file = MachineFileOf(std::move(result.bytes));
  file.error = result.error;
  return file;
}

MachineFileBytes MachineFileOf(Bytes bytes) {
  MachineFileBytes result;
  // Damaged is the default: bytes that do not decode as a prefix stay Damaged, with their bytes
  // kept.
  result.status = MachineFileStatus::Damaged;
  result.bytes = std::move(bytes);
  if (auto stored = DecodeMachineFilePrefix(result.bytes)) {
    result.status = stored->cut ? MachineFileStatus::Truncated : MachineFileStatus::Ok;
    // Keeps the 2-byte length word plus the report and cuts whatever follows: a word saying 5 on a
    // file of 10 bytes leaves 7.
    result.bytes.resize(2 + stored->report.size());
  }
  return result;
}

MachineFileRead ReadMachineFile(const std::string& path) {
  // The temporary OpenMachineFile closes its descriptor at the end of this statement, after the
  // read.
  MachineFileBytes file = OpenMachineFile(path).read();
  MachineFileRead result;
  result.status = file.status;
  result.error = file.error;
  // Only Ok and Truncated carry a report; the first two bytes, the length word, are skipped.
  if (file.status == MachineFileStatus::Ok || file.status == MachineFileStatus::Truncated)
    result.report.assign(file.bytes.begin() + 2, file.bytes.end());
  return result;
}

bool WriteMachineFile(const std::string& path, ByteView report) {
  // EncodeMachineFile gives nothing for a report too long for its length word; EFBIG is set so the
  // caller meets the same errno rule as for a failed replace.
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
    // Our own temporary files are skipped, so a replacement in progress never shows up as a
    // machine.
    if (name == "." || name == ".." || IsTemporaryName(name)) continue;
    bool regular = e->d_type == DT_REG;
    // Filesystems that do not fill d_type report DT_UNKNOWN, and a link's own type says nothing of
    // its target, so both are settled by stat through the path.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) regular = IsRegularFile(base + "/" + name);
    if (regular) names.push_back(std::move(name));
    else if (others) others->push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

// ---- The index of folded names ----------------------------------------------------

MachineFileIndex::MachineFileIndex() : notes_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

MachineFileIndex::~MachineFileIndex() {
  if (notes_ >= 0) ::close(notes_);
}

std::optional<std::string> MachineFileIndex::find(const std::string& dir, std::string_view machine) {
  if (!IsPlainMachineName(machine) || IsTemporaryName(machine)) return std::nullopt;
  std::string exact(machine);
  // The exact name is checked by stat on every call, so an exact match never depends on the index
  // being current.
  if (IsRegularFile(MachineFilePath(dir, exact))) return exact;
  return findFolded(dir, machine);
}

std::optional<std::string> MachineFileIndex::findFolded(const std::string& dir, std::string_view machine) {
  if (!IsPlainMachineName(machine) || IsTemporaryName(machine)) return std::nullopt;
  // current() applies the queued notes and checks the index; a rebuild follows only when it fails.
  if (!current(dir)) rebuild(dir);
  auto it = names_.find(AsciiLowerCopy(machine));
  // An empty list counts as no match: added() can leave one behind for a name it does not take.
  if (it == names_.end() || it->second.empty()) return std::nullopt;
  // front is the earliest in directory order among the names rebuild listed; names added later
  // from notes go to the back.
  return it->second.front();
}

// Whether the index, brought up to date with the kernel's notes, still
// describes the directory that `dir` names.
bool MachineFileIndex::current(const std::string& dir) {
  // A different dir string counts as another directory even if both name the same one, e.g. "" and
  // "./".
  if (!valid_ || dir != dir_) return false;
  catchUp();
  struct stat st{};
  // valid_ is tested again because catchUp may have cleared it; the device and inode comparison
  // catches another directory put in place at the same path.
  return valid_ && ::stat(DirForListing(dir).c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

void MachineFileIndex::rebuild(const std::string& dir) {
  const std::string base = DirForListing(dir);
  // The old watch is dropped first; notes still queued under its number are skipped by catchUp's
  // wd test.
  if (watch_ >= 0) ::inotify_rm_watch(notes_, watch_);
  // Watched before it is read, so that no change during the read is missed;
  // one seen twice changes nothing.
  constexpr std::uint32_t kChanges =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  // With no inotify descriptor watch_ is -1, so valid_ stays false and every look-up rebuilds.
  watch_ = notes_ >= 0 ? ::inotify_add_watch(notes_, base.c_str(), kChanges) : -1;
  struct stat st{};
  auto listed = ListMachineFiles(dir);
  dir_ = dir;
  // Any failed step leaves valid_ false, so the next look-up rebuilds again; the names listed now
  // still serve this one.
  valid_ = watch_ >= 0 && listed && ::stat(base.c_str(), &st) == 0;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  names_.clear();
  if (listed)
    for (std::string& name : *listed) names_[AsciiLowerCopy(name)].push_back(std::move(name));
}

// Applies the notes the kernel has queued since the last look-up.
void MachineFileIndex::catchUp() {
  // The alignment lets the buffer be read as inotify_event records.
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t got = ::read(notes_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: nothing more
    for (char* p = buf; p < buf + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      // Each record is the fixed header plus len bytes of NUL-padded name, so the next record
      // starts right after it.
      p += sizeof(inotify_event) + e->len;
      // Lost notes make the index stale; the rest of the buffer is still applied, harmlessly,
      // since the next look-up rebuilds.
      if (e->mask & IN_Q_OVERFLOW) {
        valid_ = false;
        continue;
      }
      if (e->wd != watch_) continue;  // a directory watched before
      // Each of these means the watch no longer covers the directory that was listed.
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        valid_ = false;
        continue;
      }
      // The name is NUL-padded; building the string stops at its first NUL.
      std::string name = e->len ? e->name : "";
      if (name.empty() || IsTemporaryName(name)) continue;
      // A rename inside the directory arrives as MOVED_FROM of the old name and MOVED_TO of the
      // new, so it becomes a removal and an addition.
      if (e->mask & (IN_DELETE | IN_MOVED_FROM))
        removed(name);
      else if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && !(e->mask & IN_ISDIR))
        added(name);
    }
  }
}

void MachineFileIndex::added(const std::string& name) {
  // The look-up creates the folded entry even when the name is not then added.
  std::vector<std::string>& same = names_[AsciiLowerCopy(name)];
  // What the entry is now decides; a later note tells of any later change.
  if (std::find(same.begin(), same.end(), name) == same.end() && IsRegularFile(MachineFilePath(dir_, name)))
    same.push_back(name);
}

void MachineFileIndex::removed(const std::string& name) {
  auto it = names_.find(AsciiLowerCopy(name));
  if (it == names_.end()) return;
  // Every entry of this exact spelling goes; other spellings under the same fold stay.
  std::erase(it->second, name);
  if (it->second.empty()) names_.erase(it);
}

}  // namespace ostrel
