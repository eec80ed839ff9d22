// ostrel-show: brings the running console's network window to the front, as
// setting "KelvadraEvent" does.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/core/showevent.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr, "usage: ostrel-show\n"
                 "Brings the network window of the running Ostrel console to the front.\n");
    return help ? 0 : 2;
  }
  std::string path = ostrel::ShowEventPath();
  if (!ostrel::SetShowEvent(path)) {
    std::fprintf(stderr, "ostrel-show: no Ostrel console answers at %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
