// The compound file written through libgsf, and the store over its image.
// libgsf's headers stay in this file alone: glib's `signals` would clash with
// Qt's macro wherever widgets are built. Reading is compoundfilereader.cpp's.
#include "console/notes/compoundfile.h"

#include <fcntl.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "platform/atomicfile.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Counts the UTF-16 units of a UTF-8 name, as the file's order counts them.
std::size_t Utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The children go in from the last: libgsf keeps each storage's children
// sorted as they come, and the last in order then always goes first, at no
// cost, where the first would walk the whole list every time.
bool WriteStorage(GsfOutfile* dir, const CompoundElement& storage) {
  for (auto it = storage.children.rbegin(); it != storage.children.rend(); ++it) {
    const CompoundElement& element = *it;
    GsfOutput* out = gsf_outfile_new_child(dir, element.name.c_str(), element.storage);
    if (!out) return false;
    bool ok = true;
    if (element.storage) {
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out), element.classId.data());
      ok = WriteStorage(GSF_OUTFILE(out), element);
    } else if (!element.data.empty()) {
      ok = gsf_output_write(out, element.data.size(), element.data.data());
    }
    ok = gsf_output_close(out) && ok;
    g_object_unref(out);
    if (!ok) return false;
  }
  return true;
}

enum class FileRead { Read, Missing, Refused };

// The whole of a regular file. Anything else in its place (a folder, a FIFO,
// a device, a link) is refused without being read or waited on: opening a
// FIFO for reading would wait for a writer for ever.
FileRead ReadWholeFile(const std::string& path, Bytes& bytes, std::string& why) {
  auto refused = [&why](int err) {
    why = std::strerror(err);
    return FileRead::Refused;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FileRead::Missing : refused(errno);
  if (S_ISDIR(st.st_mode)) return refused(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return FileRead::Refused;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : refused(errno);
  int err = 0;
  // Checked again on what was opened: the name may have changed hands.
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  try {
    if (!err) bytes.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  for (std::size_t got = 0; !err && got < bytes.size();) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n == 0) bytes.resize(got);  // cut short while being read
    else got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return err ? refused(err) : FileRead::Read;
}

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Temporary files of a commit that a crash interrupted.
void RemoveStaleTemporaries(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string prefix = std::string(kTempPrefix) + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(prefix)) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
  }
}

}  // namespace

bool CompoundNameLess(std::string_view a, std::string_view b) {
  std::size_t la = Utf16Length(a), lb = Utf16Length(b);
  if (la != lb) return la < lb;
  return AsciiICompare(a, b) < 0;
}

bool WriteCompoundFile(const CompoundElement& root, int fd) {
  InitGsf();
  // libgsf writes through a stream of its own on a copy of the descriptor,
  // from the file's start wherever the descriptor stood.
  int copy = ::dup(fd);
  FILE* file = copy >= 0 && ::lseek(copy, 0, SEEK_SET) == 0 ? ::fdopen(copy, "wb") : nullptr;
  if (!file) {
    if (copy >= 0) ::close(copy);
    return false;
  }
  // A large buffer: libgsf writes a stream at a time, and every system call
  // costs more than the copy.
  std::setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
  GsfOutput* sink = gsf_output_stdio_new_FILE("PostData", file, TRUE);
  GsfOutfile* ole = sink ? gsf_outfile_msole_new(sink) : nullptr;
  bool ok = ole != nullptr;
  if (ok) {
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), root.classId.data());
    ok = WriteStorage(ole, root);
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
  }
  if (sink) {
    if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) && ok;
    g_object_unref(sink);
  }
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool ReplacePrivateFile(const std::string& path, const std::function<bool(int fd)>& write) {
  return ReplaceFileWith(path, write, 0600);
}

CompoundFile::CompoundFile(FileReplacer replace) : replace_(std::move(replace)) { root_.storage = true; }

CompoundFile::~CompoundFile() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool CompoundFile::TakeLock(const std::string& path) {
  std::string lockPath = path + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    problem_ = "cannot open " + lockPath + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    problem_ = "in use by another program";
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  return true;
}

// Never written over: the unreadable file keeps its bytes under a new name
// that no earlier one has.
bool CompoundFile::MoveAside(const std::string& path) {
  std::string base = path + ".bad-" + LocalTimeStamp();
  for (int n = 0; n < 100; ++n) {
    std::string target = n == 0 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      movedTo_ = target;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

CompoundFile::OpenResult CompoundFile::Open(const std::string& path) {
  path_ = path;
  if (!TakeLock(path)) return OpenResult::Failed;
  RemoveStaleTemporaries(path);
  Bytes bytes;
  FileRead read = ReadWholeFile(path, bytes, problem_);
  if (read == FileRead::Read) {
    std::optional<CompoundElement> image = ParseCompoundFile(bytes, &problem_);
    if (image) {
      root_ = std::move(*image);
      open_ = true;
      return OpenResult::Opened;
    }
  }
  OpenResult result = OpenResult::Created;
  if (read != FileRead::Missing) {
    if (!MoveAside(path)) {
      problem_ += "; it cannot be moved aside: " + std::string(std::strerror(errno));
      return OpenResult::Failed;
    }
    result = OpenResult::MovedAside;
  }
  dirty_ = true;
  open_ = Commit();
  if (!open_) problem_ = (problem_.empty() ? "" : problem_ + "; ") + "it cannot be written: " + std::strerror(errno);
  return open_ ? result : OpenResult::Failed;
}

const CompoundElement* CompoundFile::Find(std::string_view name) const {
  for (const CompoundElement& e : root_.children)
    if (e.name == name) return &e;
  return nullptr;
}

std::vector<CompoundStore::Entry> CompoundFile::List() const {
  std::vector<Entry> entries;
  entries.reserve(root_.children.size());
  for (const CompoundElement& e : root_.children) entries.push_back({e.name, !e.storage, e.data.size()});
  return entries;
}

std::optional<Bytes> CompoundFile::Read(std::string_view name) const {
  const CompoundElement* e = Find(name);
  if (!e || e->storage) return std::nullopt;
  return e->data;
}

bool CompoundFile::Write(std::string_view name, ByteView bytes) {
  if (!open_) return false;
  auto at = std::lower_bound(root_.children.begin(), root_.children.end(), name,
                             [](const CompoundElement& e, std::string_view n) { return CompoundNameLess(e.name, n); });
  if (at != root_.children.end() && at->name == name) {
    if (at->storage) return false;
    at->data.assign(bytes.begin(), bytes.end());
  } else {
    CompoundElement e;
    e.name = name;
    e.data.assign(bytes.begin(), bytes.end());
    root_.children.insert(at, std::move(e));
  }
  dirty_ = true;
  return true;
}

bool CompoundFile::Remove(std::string_view name) {
  if (!open_) return false;
  auto it = std::find_if(root_.children.begin(), root_.children.end(),
                         [name](const CompoundElement& e) { return e.name == name; });
  if (it == root_.children.end()) return false;
  root_.children.erase(it);
  dirty_ = true;
  return true;
}

bool CompoundFile::Commit() {
  if (!dirty_) return true;
  if (lockFd_ < 0) return false;
  if (!replace_(path_, [this](int fd) { return WriteCompoundFile(root_, fd); })) return false;
  dirty_ = false;
  return true;
}

}  // namespace ostrel
