// The hosts list that network discovery reads (comments, "[DOMAIN]" lines,
// machine lines of a name and a comment), enumerated as the discovery walk
// does: the root, then each domain. A domain is asked for its machines by its
// name, so the root names each domain once: else the machines of all but one
// of its sections would never be found.
#include <set>

#include "harness.h"
#include "server/discover.h"

using namespace ostrel;
using namespace ostrel::server;

namespace {

void CheckEntry(const NetResource& e) {
  FUZZ_CHECK(e.remoteName.find('\n') == std::string::npos && e.comment.find('\n') == std::string::npos);
  if (e.kind == NetResource::Kind::Server) FUZZ_CHECK(e.remoteName.starts_with("\\\\") && !e.container);
  if (e.kind == NetResource::Kind::Domain) FUZZ_CHECK(e.container);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = fuzz::FeedFile(ByteView(data, size));
  if (path.empty()) return 0;
  HostsListSource source(path);
  auto root = source.enumerate(nullptr);
  FUZZ_CHECK(root.ok);
  std::set<std::string> domains;
  for (const NetResource& e : root.entries) {
    CheckEntry(e);
    if (!e.container) continue;
    FUZZ_CHECK(domains.insert(e.remoteName).second);
    auto below = source.enumerate(&e);
    FUZZ_CHECK(below.ok);
    for (const NetResource& s : below.entries) CheckEntry(s);
  }
  return 0;
}
