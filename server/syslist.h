// The system list: every machine of the network the server knows, by name,
// with its IPv4 addresses and its machine state. In memory only; it starts
// empty at every start and is filled by discovery, console polls and the
// machine database files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/hostname.h"

namespace ostrel::server {

struct SysNode {
  std::string sysname;                    // lower case (ASCII)
  std::vector<std::uint32_t> ipaddrlist;  // network byte order; the first is the machine's address
  std::uint16_t state = 0;
  std::string domainname;
  std::string comment;
  // The machine database file the entry came from, until a poll, an upload or
  // discovery names the machine too; empty for a machine so named.
  std::string fromFile;
};

// The longest machine name the list takes: a computer name (a Windows
// machine's, and ours, which is the host name cut as ShortHostName cuts it).
// Every name the list is asked for comes from one: an upload's or a poll's
// reverse look-up, a console's own name as a note's sender or recipient. A
// longer name could never be found again, only fill the machine-status reply.
inline constexpr std::size_t kMaxMachineName = kMaxComputerName;

// What an insert does to an entry that already exists: it always takes the
// new state; a live sighting (a console's poll, an upload's re-file) also
// takes the live addresses, a second-hand one (discovery, a database file)
// keeps what the entry had.
enum class Addresses { Keep, Replace };

class SystemList {
 public:
  void clear();
  // A name longer than kMaxMachineName is refused with an error record.
  void InsertToSystemList(const std::string& name, const std::vector<std::uint32_t>& addresses, std::uint16_t state,
                          const std::string& domain, const std::string& comment, Addresses mode = Addresses::Keep);
  // Enters the machine a database file names, as down. A file names one
  // machine: an entry that the file's earlier claim made, and that nothing
  // else has named since, goes when the file names another, so that a file
  // rewritten again and again cannot grow the list.
  void EnterFromFile(const std::string& file, const std::string& name, std::uint32_t addr);
  void ModifySystemState(std::uint32_t addr, std::uint16_t state);
  // Sets the state of the entry of that name if it is still in the list.
  void ModifySystemStateOfEntry(const std::string& name, std::uint16_t state);
  // After an upload from addr: set the state, and re-file the entry under the
  // address's host name when that has changed. The name the list files addr
  // under afterwards, read in the same hold of the list, so that the upload's
  // file is named without a second look-up; none when no entry has addr as
  // its first address.
  std::optional<std::string> ModifySystemInfo(std::uint32_t addr, std::uint16_t state, Resolver& resolver);
  std::uint32_t GetIPAddrByName(const std::string& name) const;
  std::optional<std::string> GetSystemNameByIP(std::uint32_t addr) const;
  // A copy of the list taken under its mutex, in list order.
  std::vector<SysNode> snapshot() const;
  // Sends GETSYSINFO to every machine, a pause after each, without holding the list.
  void PollAllSystems(const std::function<void(std::uint32_t addr)>& send,
                      const std::function<void()>& pause) const;

 private:
  // The list's own steps, for a caller that holds the list already.
  void insertLocked(SysNode node, Addresses mode);
  std::vector<SysNode>::iterator findByName(const std::string& name);
  std::vector<SysNode>::iterator findByAddress(std::uint32_t addr);
  std::vector<SysNode> nodes_;  // sorted by name, ASCII case folded
};

SystemList& SysList();

// Folds ASCII capitals in place; returns the length.
std::size_t LowerCaseName(std::string& name);

// Asks every machine of the server's list for its report, through the real network.
void PollAllSystems();

}  // namespace ostrel::server
