// START_BACKUP: the server asks the console to back up. The console leaves
// the flag file "BackUp" (a u32 0) in its start directory and starts the
// backup program the user's profile names (an absolute path, run without a
// shell and without arguments).
#pragma once

#include <string>

namespace ostrel {

inline constexpr char kBackupFlagFile[] = "BackUp";

// False when the file cannot be written; the caller goes on without it.
bool WriteBackupFlag();
// An empty path, or a program that cannot be started, writes one error-log line.
bool StartBackupProgram(const std::string& path);

}  // namespace ostrel
