// What a console lets remote install do, from its profile (group
// "Default"); everything is off until an administrator sets it:
//   RemoteInstall=1                 jobs are taken at all
//   RemoteInstallServer=a.b.c.d     the one server address jobs may come from
//   RemoteInstallRoots=/srv/a;/srv/b  the folders files may be copied from
//   RemoteInstallShares=\\host\share=/srv/a;...  Windows shares and the
//                                   local folders they are mounted at
// Sources are absolute paths without a ".." component inside one of the
// roots, or share paths that map into one; the copy of each is named by the
// source's final name component, which must be a plain name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct ShareMapping {
  std::string share;   // "\\host\share", compared without regard to case
  std::string folder;  // where it is mounted here
};

struct RemoteInstallPolicy {
  bool enabled = false;
  std::optional<std::uint32_t> server;  // network byte order
  std::vector<std::string> roots;
  std::vector<ShareMapping> shares;
};

// From the profile values as stored; malformed entries are left out.
RemoteInstallPolicy MakeRemoteInstallPolicy(int enabled, std::string_view server, std::string_view roots,
                                            std::string_view shares);
RemoteInstallPolicy ReadRemoteInstallPolicy();

// Why a job from this address is refused; empty when it may run.
std::string JobRefusal(const RemoteInstallPolicy& policy, std::uint32_t from);

// The local file a source (wire text, Windows-1252) stands for; none when
// it is not inside an allowed folder.
std::optional<std::string> LocalSource(const RemoteInstallPolicy& policy, std::string_view wirePath);

// The name a source's copy gets: its final name component (after the last
// "/" or "\"), as UTF-8; none unless it is a plain name (not empty, "." or
// "..", no NUL or other control character).
std::optional<std::string> CopyName(std::string_view wirePath);

}  // namespace ostrel
