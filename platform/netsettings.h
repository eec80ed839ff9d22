// The four ports and the broadcast address of the suite. The defaults are the
// ones every peer uses; tests move them through the environment so that no
// datagram of a test ever leaves the machine:
//   OSTREL_SERVER_REQUEST_PORT, OSTREL_SERVER_POLL_PORT,
//   OSTREL_CLIENT_POLL_PORT, OSTREL_CLIENT_COMMAND_PORT, OSTREL_BROADCAST_ADDR
#pragma once

#include <cstdint>

namespace ostrel {

struct NetSettings {
  std::uint16_t serverRequestPort;
  std::uint16_t serverPollPort;
  std::uint16_t clientPollPort;
  std::uint16_t clientCommandPort;
  std::uint32_t broadcastAddr;  // host byte order; 255.255.255.255 by default

  static NetSettings Defaults();
  // The defaults with the environment's overrides; a malformed value is ignored.
  static NetSettings FromEnvironment();
};

// The settings of this process, read from the environment once.
const NetSettings& Net();

}  // namespace ostrel
