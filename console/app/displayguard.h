// The console without a display. The toolkit ends the process with an abort
// and a page of advice when it reaches no display; while the application
// object is made, DisplayGuard holds the toolkit's messages back, and when
// the toolkit gives up because no display could be reached, the console
// says so on one line, with how to name one, and ends with status 1. Any
// other failure of the toolkit keeps its own messages and ending.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The display the toolkit is asked for: the value of "-display" (or
// "--display") on the command line, else $DISPLAY; empty when neither.
struct RequestedDisplay {
  std::string name;
  bool fromCommandLine = false;
};
RequestedDisplay DisplayAskedFor(int argc, const char* const* argv);

// The one line said when no display could be reached, e.g.
//   ostrel: no display could be reached (DISPLAY=:9); run it in a desktop
//   session, or name a display: DISPLAY=:0 ostrel, or ostrel -display :0
// `wayland` is $WAYLAND_DISPLAY.
std::string NoDisplayLine(const RequestedDisplay& display, std::string_view wayland);

class DisplayGuard {
 public:
  DisplayGuard(int argc, const char* const* argv);
  // The toolkit is up: the messages held back are said, as they would have
  // been.
  ~DisplayGuard();
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;
};

}  // namespace ostrel
