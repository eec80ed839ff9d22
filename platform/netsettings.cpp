// Ports and broadcast address, with the environment overrides used by tests.
#include "platform/netsettings.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "protocol/codes.h"

namespace ostrel {
namespace {

// An unset or empty variable leaves the default; otherwise only a whole decimal number from 1 to
// 65535 replaces it, so "8080x", "0" or "70000" are ignored.
void OverridePort(const char* name, std::uint16_t& port) {
  const char* v = std::getenv(name);
  if (!v || !*v) return;
  char* end = nullptr;
  unsigned long n = std::strtoul(v, &end, 10);
  if (*end == '\0' && n > 0 && n < 65536) port = static_cast<std::uint16_t>(n);
}

void OverrideAddress(const char* name, std::uint32_t& addr) {
  const char* v = std::getenv(name);
  in_addr a{};
  if (v && inet_pton(AF_INET, v, &a) == 1) addr = ntohl(a.s_addr);
}

}  // namespace

NetSettings NetSettings::Defaults() {
  return {SERVER_REQUEST_PORT, SERVER_POLL_PORT, CLIENT_POLL_PORT, CLIENT_COMMAND_PORT, 0xFFFFFFFFu};
}

NetSettings NetSettings::FromEnvironment() {
  NetSettings s = Defaults();
  OverridePort("OSTREL_SERVER_REQUEST_PORT", s.serverRequestPort);
  OverridePort("OSTREL_SERVER_POLL_PORT", s.serverPollPort);
  OverridePort("OSTREL_CLIENT_POLL_PORT", s.clientPollPort);
  OverridePort("OSTREL_CLIENT_COMMAND_PORT", s.clientCommandPort);
  OverrideAddress("OSTREL_BROADCAST_ADDR", s.broadcastAddr);
  return s;
}

const NetSettings& Net() {
  // A function-local static: the environment is read once, on the first call, and later changes to
  // it are not seen.
  static const NetSettings settings = NetSettings::FromEnvironment();
  return settings;
}

}  // namespace ostrel
