// The system list, kept sorted by machine name. Every read and change holds
// "MutexSysLstKV3_0", taken once per operation (an operation made of others
// calls their locked steps); slow work per machine (datagrams, pings,
// look-ups) is done on copies taken under it, never while holding it.
#include "server/syslist.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/netsettings.h"
#include "platform/socket.h"
#include "platform/storemutex.h"
#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "server/error.h"
#include "server/broadcast.h"
#include "server/statuspass.h"

namespace ostrel::server {

SystemList& SysList() {
  static SystemList list;
  return list;
}

std::size_t LowerCaseName(std::string& name) {
  AsciiLowerInPlace(name);
  return name.size();
}

void SystemList::clear() {
  StoreLock lock(Store::SysList);
  nodes_.clear();
}

void SystemList::InsertToSystemList(const std::string& name, const std::vector<std::uint32_t>& addresses,
                                    std::uint16_t state, const std::string& domain, const std::string& comment,
                                    Addresses mode) {
  if (name.size() > kMaxMachineName) {
    REPORT_ERROR(SEV_WARNING, "Machine name longer than 15 bytes refused", LoggedName(name), 0);
    return;
  }
  std::string lower = name;
  LowerCaseName(lower);
  StoreLock lock(Store::SysList);
  insertLocked(SysNode{std::move(lower), addresses, state, domain, comment, ""}, mode);
}

void SystemList::EnterFromFile(const std::string& file, const std::string& name, std::uint32_t addr) {
  // Only a file written before names were bounded, or by hand, names a
  // longer machine; the upload that would have made it was refused and said so.
  if (name.empty() || name.size() > kMaxMachineName || file.empty()) return;
  std::string lower = name;
  LowerCaseName(lower);
  StoreLock lock(Store::SysList);
  std::erase_if(nodes_, [&](const SysNode& n) { return AsciiIEquals(n.fromFile, file) && n.sysname != lower; });
  insertLocked(SysNode{std::move(lower), {addr}, SYS_DOWN, "", "", file}, Addresses::Keep);
}

void SystemList::insertLocked(SysNode node, Addresses mode) {
  auto at = std::lower_bound(nodes_.begin(), nodes_.end(), node.sysname, [](const SysNode& n, const std::string& key) {
    return AsciiICompare(n.sysname, key) < 0;
  });
  if (at != nodes_.end() && AsciiIEquals(at->sysname, node.sysname)) {
    at->state = node.state;
    if (mode == Addresses::Replace && !node.ipaddrlist.empty()) at->ipaddrlist = std::move(node.ipaddrlist);
    // Named by a poll, an upload or discovery: no file's claim any more.
    if (node.fromFile.empty()) at->fromFile.clear();
    return;
  }
  nodes_.insert(at, std::move(node));
}

std::vector<SysNode>::iterator SystemList::findByName(const std::string& name) {
  auto at = std::lower_bound(nodes_.begin(), nodes_.end(), name, [](const SysNode& n, const std::string& key) {
    return AsciiICompare(n.sysname, key) < 0;
  });
  return at != nodes_.end() && AsciiIEquals(at->sysname, name) ? at : nodes_.end();
}

std::vector<SysNode>::iterator SystemList::findByAddress(std::uint32_t addr) {
  return std::find_if(nodes_.begin(), nodes_.end(),
                      [addr](const SysNode& n) { return !n.ipaddrlist.empty() && n.ipaddrlist.front() == addr; });
}

void SystemList::ModifySystemState(std::uint32_t addr, std::uint16_t state) {
  StoreLock lock(Store::SysList);
  auto it = findByAddress(addr);
  if (it == nodes_.end()) {
    PeerLogPrintf(Log::Error, Dotted(addr), "File = %s -- Line = %d\n", __FILE_NAME__, __LINE__);
    PeerLogPrintf(Log::Error, Dotted(addr), "*** ModifySystemState failed for (%s) ***\n", Dotted(addr).c_str());
    return;
  }
  it->state = state;
}

void SystemList::ModifySystemStateOfEntry(const std::string& name, std::uint16_t state) {
  StoreLock lock(Store::SysList);
  // The status pass sets every machine's state one by one: found by halves.
  if (auto it = findByName(name); it != nodes_.end()) it->state = state;
}

std::optional<std::string> SystemList::ModifySystemInfo(std::uint32_t addr, std::uint16_t state,
                                                       Resolver& resolver) {
  // The look-up may be slow: it runs before the list is taken.
  std::optional<HostEntry> host = resolver.reverse(addr);
  const int lookupError = errno;
  StoreLock lock(Store::SysList);
  auto it = findByAddress(addr);
  if (it == nodes_.end()) {
    REPORT_ERROR(SEV_WARNING, "The specifed IP is not found in list", Dotted(addr), 0);
    return std::nullopt;
  }
  it->state = state;
  if (!host) {
    REPORT_ERROR(SEV_WARNING, "Unable to get host-entry for the system", Dotted(addr), lookupError);
    return it->sysname;
  }
  std::string name = ShortHostName(host->name);
  if (name.empty()) return it->sysname;
  if (AsciiIEquals(it->sysname, name)) {
    it->fromFile.clear();  // the look-up names the machine as the list does
    return it->sysname;
  }
  SysNode old = std::move(*it);
  nodes_.erase(it);
  LowerCaseName(name);
  insertLocked(SysNode{std::move(name), host->addresses, old.state, old.domainname, old.comment, ""},
               Addresses::Replace);
  // The live addresses came with the host name: the entry that holds addr
  // first may be another one now, or none.
  it = findByAddress(addr);
  if (it == nodes_.end()) return std::nullopt;
  return it->sysname;
}

std::uint32_t SystemList::GetIPAddrByName(const std::string& name) const {
  StoreLock lock(Store::SysList);
  for (const SysNode& n : nodes_)
    if (AsciiIEquals(n.sysname, name)) return n.ipaddrlist.empty() ? 0 : n.ipaddrlist.front();
  return 0;
}

std::optional<std::string> SystemList::GetSystemNameByIP(std::uint32_t addr) const {
  StoreLock lock(Store::SysList);
  for (const SysNode& n : nodes_)
    if (!n.ipaddrlist.empty() && n.ipaddrlist.front() == addr) return n.sysname;
  return std::nullopt;
}

std::vector<SysNode> SystemList::snapshot() const {
  StoreLock lock(Store::SysList);
  return nodes_;
}

void SystemList::PollAllSystems(const std::function<void(std::uint32_t)>& send,
                                const std::function<void()>& pause) const {
  std::vector<std::uint32_t> targets;
  {
    StoreLock lock(Store::SysList);
    for (const SysNode& n : nodes_)
      if (!n.ipaddrlist.empty()) targets.push_back(n.ipaddrlist.front());
  }
  for (std::uint32_t addr : targets) {
    send(addr);
    pause();
  }
}

void PollAllSystems() {
  // At the pace the status pass starts machines: 50 ms a machine kept a
  // starting server of 2,000 machines from serving anyone for 100 s, and the
  // broadcast for reports every 15 minutes draws every upload at once anyway.
  auto next = std::chrono::steady_clock::now();
  SysList().PollAllSystems(
      [](std::uint32_t addr) { SendBroadcastMessage(GETSYSINFO, Net().clientPollPort, HostOrder(addr)); },
      [&next] { std::this_thread::sleep_until(next += StatusPace{}.gap); });
}

}  // namespace ostrel::server
