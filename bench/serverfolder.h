// The working folder of a server core run inside a benchmark: a fresh folder
// under /tmp, made the current one, with the server's four logs and its
// machine database folder "db", removed again at the end.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "server/config.h"
#include "server/error.h"

namespace ostrel::bench {

inline std::filesystem::path InServerFolder(const std::string& benchmark) {
  std::string tmpl = "/tmp/ostrel-" + benchmark + "-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  std::filesystem::current_path(dir);
  const std::pair<server::Log, const char*> logs[] = {{server::Log::Error, "error.log"},
                                                      {server::Log::Client, "client.log"},
                                                      {server::Log::Server, "server.log"},
                                                      {server::Log::Msg, "msg.log"}};
  for (auto [log, name] : logs) server::SetLogStream(log, std::fopen(name, "a"));
  server::Settings().databasePath = "db\\";
  std::filesystem::create_directory("db");
  return dir;
}

// The logs closed and the folder gone.
inline void RemoveServerFolder(const std::filesystem::path& dir) {
  for (server::Log log : {server::Log::Error, server::Log::Client, server::Log::Server, server::Log::Msg})
    server::CloseLogStream(log);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
}

}  // namespace ostrel::bench
