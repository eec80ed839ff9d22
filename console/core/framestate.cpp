// The main frame's decisions.
#include "console/core/framestate.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

// Each modal window gets its own bit in open_: About (0) gives 1, Query (1) gives 2,
// SystemInformation (2) gives 4.
unsigned Bit(ModalWindow which) { return 1u << static_cast<unsigned>(which); }

}  // namespace

bool FrameState::BeginModal(ModalWindow which) {
  // Any set bit refuses, the window's own included, so open_ never holds more than one bit at a
  // time.
  if (open_ != 0) return false;
  open_ |= Bit(which);
  return true;
}

// Clears only the named window's bit, so ending a window that is not the open one leaves the open
// one recorded.
void FrameState::EndModal(ModalWindow which) { open_ &= ~Bit(which); }

bool FrameState::TakeFirstShow() {
  bool first = firstShow_;
  firstShow_ = false;
  return first;
}

// An empty or relative path, or one stat cannot reach, gives None. A regular file this process may
// execute gives RunInFolder. Anything else, such as a folder or a file without execute permission,
// gives OpenAsDocument.
TavrolixLaunch DecideTavrolix(const std::string& path) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0) return TavrolixLaunch::None;
  if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return TavrolixLaunch::RunInFolder;
  return TavrolixLaunch::OpenAsDocument;
}

}  // namespace ostrel
