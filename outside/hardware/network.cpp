// This machine's address and names: the route to the server, the default
// route's interface, the host name and the user.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "outside/hardware/hardware.h"
#include "outside/hardware/sysfiles.h"
#include "platform/hostname.h"
#include "protocol/codes.h"
#include "platform/socket.h"

namespace ostrel::hardware {

namespace {

// The source address the kernel picks for `to`. Connecting a UDP socket
// sends nothing; it only chooses the route.
std::optional<std::uint32_t> SourceAddressFor(std::uint32_t to) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return std::nullopt;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = to;
  peer.sin_port = htons(SERVER_REQUEST_PORT);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_addr.s_addr == 0)
    return std::nullopt;
  return local.sin_addr.s_addr;
}

// The IPv4 address of the named interface, or of the first interface that is
// up and not loopback when `name` is empty.
std::optional<std::uint32_t> InterfaceAddress(const std::string& name) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::uint32_t> found;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const bool match = name.empty() ? (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK) : name == i->ifa_name;
    if (match) found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

std::string DefaultRouteInterface(const std::string& root) {
  auto text = ReadSmallFile(InRoot(root, "/proc/net/route"));
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  // Columns: Iface Destination Gateway Flags ...; hex, the first line a header.
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::vector<std::string_view> cols;
    for (std::size_t at = 0; at < line.size();) {
      auto start = line.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      auto stop = line.find_first_of(" \t", start);
      cols.push_back(line.substr(start, stop - start));
      at = stop == std::string_view::npos ? line.size() : stop;
    }
    if (cols.size() < 4 || cols[1] != "00000000") continue;
    const unsigned long flags = std::strtoul(std::string(cols[3]).c_str(), nullptr, 16);
    if (flags & 0x1) return std::string(cols[0]);  // RTF_UP
  }
  return {};
}

std::string GetIpAddress(const std::string& root, std::optional<std::uint32_t> server) {
  std::optional<std::uint32_t> addr;
  if (server) addr = SourceAddressFor(*server);
  if (!addr) {
    std::string iface = DefaultRouteInterface(root);
    if (!iface.empty()) addr = InterfaceAddress(iface);
  }
  if (!addr) addr = InterfaceAddress({});
  return addr ? Dotted(*addr) : std::string();
}

ComputerUser GetComputerUser() {
  ComputerUser cu;
  cu.systemName = ComputerName();
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) cu.userName = found->pw_name;
  if (cu.userName.empty())
    if (const char* user = std::getenv("USER")) cu.userName = user;
  return cu;
}

}  // namespace ostrel::hardware
