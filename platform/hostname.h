// This machine's name, and the reverse look-up of a peer's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The longest computer name there is (a Windows machine's is at most 15 bytes).
inline constexpr std::size_t kMaxComputerName = 15;

// The host name up to its first ".", at most 15 bytes: the name consoles send
// as note senders and the server files machines under.
std::string ComputerName();
// The same cut applied to any host name.
std::string ShortHostName(std::string name);

// What a reverse look-up gives: the host's name and its addresses (network
// byte order), the looked-up address first.
struct HostEntry {
  std::string name;
  std::vector<std::uint32_t> addresses;
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual std::optional<HostEntry> reverse(std::uint32_t addr) = 0;
};

// The system's resolver (getnameinfo with NI_NAMEREQD: an address without a
// name is a failure, not its own dotted text). A failure leaves the look-up's
// own error in errno: its EAI_ code (negative), or the system's error.
class SystemResolver : public Resolver {
 public:
  std::optional<HostEntry> reverse(std::uint32_t addr) override;
};

}  // namespace ostrel
