// The console's error log "OstrelCliLog" in the start directory: one line per
// failure of background network or file work, "<message>, Code = <code>".
// Emptied at every start; the file is the user's own (mode 0600).
#pragma once

#include <string_view>

namespace ostrel {

inline constexpr char kErrorLogFile[] = "OstrelCliLog";

// Appends one line; callers pass the system's error number as the code. Any
// thread may call it: whole lines never interleave. An entry is dropped when
// the log cannot be opened.
void WriteErrorLog(std::string_view message, int code);

// Start-up, once this process is known to be the only console: the log starts
// empty. A log that cannot be emptied is left as it is.
void EmptyErrorLog();

}  // namespace ostrel
