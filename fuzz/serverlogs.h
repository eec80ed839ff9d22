// For the targets that run server code: its logs and error records go to
// /dev/null, so that a run of millions of inputs does not fill the terminal.
#pragma once

#include <cstdio>

#include "server/error.h"

namespace ostrel::fuzz {

inline void QuietServerLogs() {
  static std::FILE* sink = [] {
    std::FILE* f = std::fopen("/dev/null", "w");
    for (auto log : {server::Log::Error, server::Log::Client, server::Log::Server, server::Log::Msg})
      server::SetLogStream(log, f);
    return f;
  }();
  (void)sink;
}

}  // namespace ostrel::fuzz
