// A scratch working directory for server tests, with the logs written to
// files in it so that tests can read what the server logged.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/hostname.h"
#include "server/error.h"

namespace ostrel::server::testing {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ServerDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/ostrel-server-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
    for (auto [log, name] : kLogs) SetLogStream(log, std::fopen(name, "a+"));
  }
  void TearDown() override {
    for (auto [log, name] : kLogs) CloseLogStream(log);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::string logText(Log log) {
    FlushLogs();
    for (auto [l, name] : kLogs)
      if (l == log) return Slurp(dir_ / name);
    return {};
  }
  fs::path dir_, old_;

 private:
  static constexpr std::pair<Log, const char*> kLogs[] = {
      {Log::Error, "t-error.log"}, {Log::Client, "t-client.log"}, {Log::Server, "t-server.log"}, {Log::Msg, "t-msg.log"}};
};

// A resolver with a fixed table of names.
class FakeResolver : public Resolver {
 public:
  std::map<std::uint32_t, std::string> names;
  std::optional<HostEntry> reverse(std::uint32_t addr) override {
    auto it = names.find(addr);
    if (it == names.end()) return std::nullopt;
    return HostEntry{it->second, {addr}};
  }
};

inline std::uint32_t Addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

}  // namespace ostrel::server::testing
