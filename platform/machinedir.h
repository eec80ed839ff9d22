// The machine database directory on disk: reading one machine file within its
// bounds, replacing one whole, listing the files and finding a machine's file
// without regard to case through an index of the directory. The byte form is
// protocol/machinefile.h.
//
// `dir` is the database directory as the server configuration gives it as a
// path: "" for the working directory, else ending in "/".
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/bytes.h"

namespace ostrel {

enum class MachineFileStatus {
  Ok,         // report holds the stored report (possibly empty)
  Missing,    // no such file, or it cannot be opened: a machine without a report
  Truncated,  // shorter than its length word says: report holds the bytes there are
  Damaged,    // not a regular file, a read error, or not even a length word
};

struct MachineFileRead {
  MachineFileStatus status = MachineFileStatus::Missing;
  Bytes report;
  int error = 0;  // errno of a failed open or read
};

// Reads at most one length word and 65535 report bytes; never blocks on a
// FIFO or device planted in the directory.
MachineFileRead ReadMachineFile(const std::string& path);

// The same read, with the bytes as the file stores them: the length word,
// then the report (for a Truncated file, as much of it as there is). Nothing
// that follows the report is kept.
struct MachineFileBytes {
  MachineFileStatus status = MachineFileStatus::Missing;
  Bytes bytes;
  int error = 0;
};
// What a read makes of a regular file's bytes.
MachineFileBytes MachineFileOf(Bytes bytes);

// A machine file opened for reading, closed with the object. Since files are
// only ever replaced whole, what is read from an open file is one whole
// version of it, however late the read comes.
class OpenMachineFile {
 public:
  OpenMachineFile() = default;
  explicit OpenMachineFile(const std::string& path);
  ~OpenMachineFile();
  OpenMachineFile(OpenMachineFile&& o) noexcept;
  OpenMachineFile& operator=(OpenMachineFile&& o) noexcept;

  // Whether the path named a regular file, which is now open.
  bool regular() const { return regular_; }
  MachineFileBytes read();

 private:
  int fd_ = -1;
  int error_ = 0;
  bool regular_ = false;
  std::size_t size_ = 0;
};

// Replaces the file whole with the report (temporary file, fsync, rename).
// False with errno set on failure (EFBIG for a report over 65535 bytes); the
// old file is then untouched.
bool WriteMachineFile(const std::string& path, ByteView report);

// The names of the regular files in the directory, in directory order,
// without our temporary files. None when the directory cannot be opened.
// The names of other entries (folders, links to folders, devices) go to
// `others` when the caller wants to hear of them.
std::optional<std::vector<std::string>> ListMachineFiles(const std::string& dir,
                                                         std::vector<std::string>* others = nullptr);

// Finds a machine's file in one directory without regard to case: the name
// itself when such a regular file exists, else the first regular file in
// directory order whose name equals it without regard to ASCII case. None
// for a name that is not a plain file name (IsPlainMachineName) and when no
// file matches.
//
// The folded names are read from the directory once and then kept current
// from the kernel's notes of every change in it (inotify), whoever makes the
// change; the directory is read again only when the notes cannot be trusted
// (their queue overflowed, the directory was replaced, or another directory
// is asked for), and on every look-up where the kernel keeps no notes.
// Not thread-safe: one caller at a time.
class MachineFileIndex {
 public:
  MachineFileIndex();
  ~MachineFileIndex();
  MachineFileIndex(const MachineFileIndex&) = delete;
  MachineFileIndex& operator=(const MachineFileIndex&) = delete;

  std::optional<std::string> find(const std::string& dir, std::string_view machine);
  // The same without first trying the name itself.
  std::optional<std::string> findFolded(const std::string& dir, std::string_view machine);

 private:
  bool current(const std::string& dir);
  void rebuild(const std::string& dir);
  void catchUp();
  void added(const std::string& name);
  void removed(const std::string& name);

  int notes_ = -1;  // the inotify descriptor; -1 where there is none
  int watch_ = -1;
  bool valid_ = false;
  std::string dir_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  // Folded name -> the regular files of that name, in directory order.
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

// dir + name, for a name already checked.
std::string MachineFilePath(const std::string& dir, std::string_view name);

}  // namespace ostrel
