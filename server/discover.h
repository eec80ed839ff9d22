// Network discovery: once during start-up, the machines of the network
// neighbourhood whose names resolve are entered in the system list as up
// without a console, with the domain they were listed under.
//
// The neighbourhood is read through NeighbourhoodSource. The source this
// server has is a hosts list, a text file named by the "NeighbourhoodList"
// key of server.conf:
//   # a comment
//   [WORKGROUP]            a domain: the machines below are listed in it
//                          (a domain named again goes on with its list)
//   pc1   Reception desk   a machine name (or \\pc1), blanks, its comment
// Machines above the first domain line are listed in no domain. Without the
// key discovery finds nothing and says so in server.log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::server {

class SystemList;

// One entry of the neighbourhood.
struct NetResource {
  enum class Kind { Domain, Server, Other };
  Kind kind = Kind::Other;
  std::string remoteName;  // a domain's name, or "\\" and a machine's name
  std::string comment;
  bool container = false;  // has entries below it
};

class NeighbourhoodSource {
 public:
  struct Listing {
    bool ok = true;
    long result = 0;          // the failure's code (errno for a file)
    std::string call;         // what failed, for the error record
    std::vector<NetResource> entries;
  };
  virtual ~NeighbourhoodSource() = default;
  // The entries directly below the container; null: the root.
  virtual Listing enumerate(const NetResource* container) = 0;
};

// The neighbourhood as a hosts list file; read whole at the root's enumeration.
class HostsListSource : public NeighbourhoodSource {
 public:
  explicit HostsListSource(std::string path) : path_(std::move(path)) {}
  Listing enumerate(const NetResource* container) override;
  // The file's text as the root and the domains' listings.
  void parse(const std::string& text);

 private:
  struct Domain {
    NetResource resource;
    std::vector<NetResource> servers;
  };
  std::size_t domainIndex(const std::string& name);
  std::string path_;
  std::vector<NetResource> root_;
  std::vector<Domain> domains_;
};

// A host look-up by name: the host's IPv4 addresses (network byte order), or
// none when the name does not resolve.
using HostLookup = std::function<std::optional<std::vector<std::uint32_t>>(const std::string& name)>;
std::optional<std::vector<std::uint32_t>> LookUpHostByName(const std::string& name);

// One walk of a neighbourhood, depth first, into a system list.
class Discovery {
 public:
  Discovery(NeighbourhoodSource& source, HostLookup lookup, SystemList& list)
      : source_(source), lookup_(std::move(lookup)), list_(list) {}
  void DiscoverNetwork() { EnumerateFunc(nullptr); }
  bool EnumerateFunc(const NetResource* container);
  void CreateSystemList(const NetResource& entry);
  const std::string& currentDomain() const { return domain_; }

 private:
  NeighbourhoodSource& source_;
  HostLookup lookup_;
  SystemList& list_;
  std::string domain_;  // the last domain the walk met
};

// Start-up's discovery: the hosts list of the settings into the server's list.
void DiscoverNetwork();

}  // namespace ostrel::server
