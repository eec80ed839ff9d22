// A resolver with a fixed table of names, for the tests and benchmarks that
// file machines under names without asking any name service.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/hostname.h"

namespace ostrel::testkit {

class TableResolver : public Resolver {
 public:
  std::map<std::uint32_t, std::string> names;
  std::optional<HostEntry> reverse(std::uint32_t addr) override {
    auto it = names.find(addr);
    if (it == names.end()) return std::nullopt;
    return HostEntry{it->second, {addr}};
  }
};

}  // namespace ostrel::testkit
