// The report of this machine as a record: the probe's values collected into a
// MachineReport, texts in the wire's Windows-1252. The console builds its
// upload from it and ostrel-probe shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/machinereport.h"

namespace ostrel {

struct LocalMachineOptions {
  std::string root = "/";                     // a fixture tree in tests
  std::optional<std::uint32_t> serverAddress;  // network byte order; picks the reported address
};

// One collection, made afresh on every call.
MachineReport CollectLocalMachine(const LocalMachineOptions& options = {});

// UTF-8 from the system to Windows-1252; a character without a form there
// becomes "?".
std::string ToWireText(std::string_view utf8);

}  // namespace ostrel
