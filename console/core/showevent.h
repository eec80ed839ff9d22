// "KelvadraEvent": another program brings the console's network window to
// the front by connecting to a local socket of the user's; every connection
// counts as one setting of the event. The socket lives in the user's runtime
// folder (mode 0700 by its definition), itself with mode 0600.
#pragma once

#include <string>

namespace ostrel {

inline constexpr char kShowEventName[] = "KelvadraEvent";

// $XDG_RUNTIME_DIR/KelvadraEvent, or the default start directory's when no
// runtime folder is set.
std::string ShowEventPath();

// What ostrel-show does: one connection to the running console. False, with
// errno set, when no console listens there.
bool SetShowEvent(const std::string& path);

}  // namespace ostrel
