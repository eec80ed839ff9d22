// The machine database directory on disk: reading one machine file within its
// bounds, replacing one whole, listing the files and finding a machine's file
// without regard to case. The byte form is protocol/machinefile.h.
//
// `dir` is the database directory as the server configuration gives it as a
// path: "" for the working directory, else ending in "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// The name of the machine's file in the directory: the name itself when such
// a file exists, else the first file whose name equals it without regard to
// ASCII case. None for a name that is not a plain file name
// (IsPlainMachineName) and when no file matches.
std::optional<std::string> FindMachineFile(const std::string& dir, std::string_view machine);

// dir + name, for a name already checked.
std::string MachineFilePath(const std::string& dir, std::string_view name);

}  // namespace ostrel
