// Network discovery through a NeighbourhoodSource, and the hosts-list source.
#include "server/discover.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/textcodec.h"
#include "protocol/codes.h"
#include "server/config.h"
#include "server/error.h"
#include "server/syslist.h"

namespace ostrel::server {

// ---- The hosts list ------------------------------------------------------------

namespace {

// Only spaces and tabs count as blanks, both for trimming a line and for ending a machine's name.
constexpr const char* kBlanks = " \t";

std::string Trim(const std::string& s) { return std::string(TrimChars(s, kBlanks)); }

// A domain is a container with no comment, so the walk enumerates the servers filed under it.
NetResource DomainEntry(std::string name) { return {NetResource::Kind::Domain, std::move(name), "", true}; }

// "name comment" or "\\name comment".
NetResource ServerEntry(const std::string& line) {
  // The name runs to the first blank; with none, npos makes the whole line the name and the
  // comment empty. Example: "pc1   Reception desk" gives "\\pc1" and "Reception desk".
  auto end = line.find_first_of(kBlanks);
  std::string name = line.substr(0, end);
  std::string comment = end == std::string::npos ? "" : Trim(line.substr(end));
  if (!name.starts_with("\\\\")) name = "\\\\" + name;
  return {NetResource::Kind::Server, name, comment, false};
}

}  // namespace

// The domain's place in the list, added when new. A domain is enumerated by
// its name, so a name met again continues the domain's list rather than
// starting a second one that would hide the first.
std::size_t HostsListSource::domainIndex(const std::string& name) {
  for (std::size_t i = 0; i < domains_.size(); ++i)
    if (domains_[i].resource.remoteName == name) return i;
  domains_.push_back({DomainEntry(name), {}});
  // The root gets a copy of the resource, and enumerate later finds the domain's servers by
  // comparing remoteName with that copy.
  root_.push_back(domains_.back().resource);
  return domains_.size() - 1;
}

void HostsListSource::parse(const std::string& text) {
  root_.clear();
  domains_.clear();
  std::istringstream in(text);
  std::string line;
  std::size_t domain = std::string::npos;  // none yet: machines go to the root
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
      // Blanks inside the brackets are trimmed, so "[ WORKGROUP ]" names the domain "WORKGROUP".
      domain = domainIndex(Trim(line.substr(1, line.size() - 2)));
    } else if (domain == std::string::npos) {
      root_.push_back(ServerEntry(line));
    } else {
      domains_[domain].servers.push_back(ServerEntry(line));
    }
  }
}

NeighbourhoodSource::Listing HostsListSource::enumerate(const NetResource* container) {
  Listing listing;
  // Only the root's enumeration reads and parses the file. A domain's listing uses what that parse
  // left, so the root must be enumerated first, as the walk does.
  if (!container) {
    std::ifstream in(path_, std::ios::binary);
    // errno from the failed open becomes the listing's result for the error record.
    if (!in) return {false, errno, "Reading the neighbourhood list " + path_, {}};
    std::stringstream text;
    text << in.rdbuf();
    parse(text.str());
    listing.entries = root_;
    return listing;
  }
  // An unknown container yields an ok listing with no entries.
  for (const Domain& d : domains_)
    if (d.resource.remoteName == container->remoteName) listing.entries = d.servers;
  return listing;
}

// ---- The walk ----------------------------------------------------------------------

std::optional<std::vector<std::uint32_t>> LookUpHostByName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // IPv4 only, with one socket type so that each address is not repeated per protocol; the check
  // below drops any repeats that remain.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::vector<std::uint32_t> addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // s_addr stays in network byte order, as HostLookup promises.
    auto addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    if (std::find(addresses.begin(), addresses.end(), addr) == addresses.end()) addresses.push_back(addr);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

namespace {

// The reporter of a failed enumeration call: the record names it, whichever
// container's walk the call ended. 1: reported.
int NetErrorHandler(long result, const std::string& call) {
  // A warning, so the process goes on and the walk continues past the failed container.
  REPORT_ERROR(SEV_WARNING, call + " failed; Result is " + std::to_string(result), "", errno);
  return 1;
}

}  // namespace

bool Discovery::EnumerateFunc(const NetResource* container) {
  NeighbourhoodSource::Listing listing = source_.enumerate(container);
  if (!listing.ok) {
    NetErrorHandler(listing.result, listing.call);
    return false;
  }
  for (const NetResource& entry : listing.entries) {
    // Handling an entry before descending sets domain_ before that domain's servers are inserted.
    // Root machines precede every domain in the root list, so they are entered with an empty
    // domain.
    CreateSystemList(entry);
    // The child's result is ignored: a failed container ends only its own listing, and the loop
    // goes on with its siblings.
    if (entry.container) EnumerateFunc(&entry);
  }
  return true;
}

void Discovery::CreateSystemList(const NetResource& entry) {
  switch (entry.kind) {
    case NetResource::Kind::Domain:
      domain_ = entry.remoteName;
      LogPrintf(Log::Server, "Discovering domain - <%s>\n", EscapeControl(domain_).c_str());
      return;
    case NetResource::Kind::Server: {
      std::string name = entry.remoteName;
      if (name.starts_with("\\\\")) name.erase(0, 2);
      if (name.empty()) return;
      auto addresses = lookup_(name);
      if (!addresses) return;  // a name that does not resolve keeps its machine out
      list_.InsertToSystemList(name, *addresses, SYS_UP_NO_CLIENT, domain_, entry.comment);
      return;
    }
    case NetResource::Kind::Other:
      return;
  }
}

void DiscoverNetwork() {
  const std::string& setting = Settings().neighbourhoodList;
  if (setting.empty()) {
    LogPrintf(Log::Server, "No NeighbourhoodList in server.conf: network discovery finds no machines\n");
    return;
  }
  HostsListSource source(AsPath(setting));
  Discovery walk(source, &LookUpHostByName, SysList());
  walk.DiscoverNetwork();
}

}  // namespace ostrel::server
