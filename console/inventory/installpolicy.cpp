// The remote-install policy and the checks of a job's paths.
#include "console/inventory/installpolicy.h"

#include "console/core/profile.h"
#include "platform/socket.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::string_view kBlanks = " \t";

// Pieces are trimmed of spaces and tabs, and empty ones are dropped; " /a ; ;/b;" gives "/a" and
// "/b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t at = text.find(separator);
    std::string_view part = TrimChars(text.substr(0, at), kBlanks);
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

// An absolute path none of whose components is "..".
bool SafeAbsolute(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  // As Split drops empty parts, "//a" passes, while "/a/../b" and "/a/ .. /b" both fail.
  for (std::string_view part : Split(path, '/'))
    if (part == "..") return false;
  return true;
}

std::string WithoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

bool Inside(std::string_view path, const std::string& root) {
  if (root == "/") return true;
  // The match ends at a component boundary: root "/srv/a" takes "/srv/a" and "/srv/a/x" but not
  // "/srv/ab".
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

// "\\host\share\rest" as the share's mount folder and the rest.
std::optional<std::string> MapShare(const RemoteInstallPolicy& policy, std::string_view path) {
  // The search starts past the leading two backslashes; "\\h\s\r\f" gives the share "\\h\s" and
  // the rest "\r\f", which becomes the folder followed by "/r/f".
  std::size_t hostEnd = path.find('\\', 2);
  if (hostEnd == std::string_view::npos) return std::nullopt;
  std::size_t shareEnd = path.find('\\', hostEnd + 1);
  std::string_view share = path.substr(0, shareEnd);
  std::string_view rest = shareEnd == std::string_view::npos ? std::string_view{} : path.substr(shareEnd);
  for (const ShareMapping& m : policy.shares) {
    // The first mapping whose share matches, ignoring case, wins.
    if (!AsciiIEquals(m.share, share)) continue;
    std::string local = m.folder;
    for (char c : rest) local += c == '\\' ? '/' : c;
    return local;
  }
  return std::nullopt;
}

}  // namespace

RemoteInstallPolicy MakeRemoteInstallPolicy(int enabled, std::string_view server, std::string_view roots,
                                            std::string_view shares) {
  RemoteInstallPolicy policy;
  // Only the value 1 turns remote install on.
  policy.enabled = enabled == 1;
  policy.server = ParseDotted(TrimChars(server, kBlanks));
  for (std::string_view root : Split(roots, ';'))
    if (SafeAbsolute(root)) policy.roots.push_back(WithoutTrailingSlash(root));
  for (std::string_view entry : Split(shares, ';')) {
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view share = TrimChars(entry.substr(0, eq), kBlanks);
    std::string_view folder = TrimChars(entry.substr(eq + 1), kBlanks);
    while (share.ends_with('\\')) share.remove_suffix(1);
    if (!share.starts_with("\\\\") || share.size() < 3 || !SafeAbsolute(folder)) continue;
    policy.shares.push_back({std::string(share), WithoutTrailingSlash(folder)});
  }
  return policy;
}

RemoteInstallPolicy ReadRemoteInstallPolicy() {
  return MakeRemoteInstallPolicy(GetProfileInt(ProfileKey::RemoteInstall),
                                 GetProfileString(ProfileKey::RemoteInstallServer),
                                 GetProfileString(ProfileKey::RemoteInstallRoots),
                                 GetProfileString(ProfileKey::RemoteInstallShares));
}

std::string JobRefusal(const RemoteInstallPolicy& policy, std::uint32_t from) {
  if (!policy.enabled) return "remote install is off";
  // No server address means every job is refused.
  if (!policy.server || *policy.server != from) return "from " + Dotted(from) + ", not the allowed server";
  return {};
}

std::optional<std::string> LocalSource(const RemoteInstallPolicy& policy, std::string_view wirePath) {
  // The wire text becomes UTF-8 first, so the share comparison and the path checks see the
  // converted text.
  std::string path = Cp1252ToUtf8(wirePath);
  if (path.starts_with("\\\\")) {
    std::optional<std::string> mapped = MapShare(policy, path);
    if (!mapped) return std::nullopt;
    path = std::move(*mapped);
  }
  // The mapped path is checked again, which catches a ".." or a NUL inside the part after the
  // share.
  if (!SafeAbsolute(path) || path.find('\0') != std::string::npos) return std::nullopt;
  for (const std::string& root : policy.roots)
    if (Inside(path, root)) return path;
  return std::nullopt;
}

std::optional<std::string> CopyName(std::string_view wirePath) {
  // Either separator counts; "C:\dir\setup.exe" gives "setup.exe".
  std::size_t last = wirePath.find_last_of("/\\");
  std::string_view name = last == std::string_view::npos ? wirePath : wirePath.substr(last + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // The bytes are checked before conversion; bytes from 0x80 up pass and are converted from
  // Windows-1252.
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::nullopt;
  }
  return Cp1252ToUtf8(name);
}

}  // namespace ostrel
