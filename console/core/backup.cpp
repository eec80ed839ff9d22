// The backup flag file and the backup program.
#include "console/core/backup.h"

#include <cerrno>

#include "console/core/errorlog.h"
#include "console/core/startdir.h"
#include "platform/atomicfile.h"
#include "platform/launcher.h"

namespace ostrel {

// Writes the four zero bytes of the u32 0 in one atomic replace, readable by the owner only, so
// the file is never seen half written.
bool WriteBackupFlag() {
  static constexpr char kZero[4] = {0, 0, 0, 0};
  return ReplaceFileAtomically(StartPath(kBackupFlagFile), std::string_view(kZero, sizeof kZero), 0600);
}

bool StartBackupProgram(const std::string& path) {
  if (path.empty()) {
    WriteErrorLog("Unable to start the backup program! No BackupProgram is set in the profile.", 0);
    return false;
  }
  // The error-log line carries errno from the failed launch; the empty-path case above logs code
  // 0.
  if (!LaunchDetached(path)) {
    WriteErrorLog("Unable to start the backup program " + path + "!", errno);
    return false;
  }
  return true;
}

}  // namespace ostrel
