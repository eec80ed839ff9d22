// Drives: mounted file systems from /proc/self/mounts with their sizes, and
// the optical and floppy drives of /sys/block that hold nothing mounted.
#include <sys/statvfs.h>

#include <set>

#include "outside/hardware/hardware.h"
#include "outside/hardware/sysfiles.h"

namespace ostrel::hardware {

namespace {

// File systems with no storage behind them: no drive of anyone's.
const std::set<std::string, std::less<>> kPseudo = {
    "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs",
    "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore", "ramfs", "rpc_pipefs",
    "securityfs", "selinuxfs", "squashfs", "sysfs", "tmpfs", "tracefs", "fuse.gvfsd-fuse", "fuse.portal"};

const std::set<std::string, std::less<>> kNetwork = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "fuse.sshfs", "davfs"};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The mounts file escapes blanks and backslashes in paths as \040 and the like.
std::string UnescapeMountField(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The whole disk that holds a block device: itself, or the disk under which
// /sys/block lists it as a partition.
std::string DiskOf(const std::string& root, const std::string& dev) {
  if (IsDirectory(InRoot(root, "/sys/block/" + dev))) return dev;
  for (const auto& disk : ListDirectory(InRoot(root, "/sys/block")))
    if (IsDirectory(InRoot(root, "/sys/block/" + disk + "/" + dev))) return disk;
  return {};
}

std::string BlockDriveType(const std::string& root, const std::string& device) {
  std::string dev = device.substr(device.rfind('/') + 1);
  // /dev/mapper/x, /dev/disk/by-*/x: the kernel's own name is the link's target.
  if (std::string target = LinkTargetName(InRoot(root, device)); !target.empty()) dev = target;
  if (StartsWith(dev, "sr")) return "CD-ROM Drive";
  if (StartsWith(dev, "fd")) return "Floppy Drive";
  const std::string disk = DiskOf(root, dev);
  if (!disk.empty() && ReadFirstLine(InRoot(root, "/sys/block/" + disk + "/removable")) == "1") return "Removable Disk";
  return "Hard Drive";
}

std::string DriveType(const std::string& root, std::string_view fsType, const std::string& device) {
  if (kNetwork.contains(fsType) || device.starts_with("//") || device.find(":/") != std::string::npos)
    return "Network Drive";
  if (fsType == "iso9660" || fsType == "udf") return "CD-ROM Drive";
  if (StartsWith(device, "/dev/")) return BlockDriveType(root, device);
  return "Hard Drive";
}

constexpr double kGB = 1024.0 * 1024.0 * 1024.0;

void FillSizes(const std::string& path, DriveDetails& d) {
  struct statvfs st{};
  if (::statvfs(path.c_str(), &st) != 0) return;
  d.totalSpace = static_cast<float>(static_cast<double>(st.f_blocks) * st.f_frsize / kGB);
  d.freeSpace = static_cast<float>(static_cast<double>(st.f_bavail) * st.f_frsize / kGB);
}

}  // namespace

std::vector<DriveDetails> GetDriveDetails(const std::string& root) {
  std::vector<DriveDetails> drives;
  std::set<std::string> seenSources;  // a file system mounted twice is one drive
  std::set<std::string> mountedDisks;
  auto text = ReadSmallFile(InRoot(root, "/proc/self/mounts"), 16 << 20);
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    // device mount-point type options dump pass
    std::string_view fields[3];
    std::size_t at = 0;
    for (auto& f : fields) {
      auto start = line.find_first_not_of(' ', at);
      if (start == std::string_view::npos) break;
      auto stop = line.find(' ', start);
      f = line.substr(start, stop - start);
      at = stop == std::string_view::npos ? line.size() : stop;
    }
    if (fields[2].empty() || kPseudo.contains(fields[2])) continue;
    const std::string device = UnescapeMountField(fields[0]);
    const std::string mountPoint = UnescapeMountField(fields[1]);
    const std::string path = InRoot(root, mountPoint);
    // Bind mounts of single files (a container's /etc/hosts) are no drives.
    if (!IsDirectory(path) || !seenSources.insert(device).second) continue;
    DriveDetails d;
    d.root = mountPoint;
    d.driveType = DriveType(root, fields[2], device);
    FillSizes(path, d);
    if (StartsWith(device, "/dev/")) mountedDisks.insert(device.substr(5));
    drives.push_back(std::move(d));
  }
  // Optical and floppy drives are drives even with no medium mounted.
  for (const auto& dev : ListDirectory(InRoot(root, "/sys/block"))) {
    if (mountedDisks.contains(dev)) continue;
    if (StartsWith(dev, "sr")) drives.push_back({"/dev/" + dev, 0, 0, "CD-ROM Drive"});
    else if (StartsWith(dev, "fd")) drives.push_back({"/dev/" + dev, 0, 0, "Floppy Drive"});
  }
  return drives;
}

}  // namespace ostrel::hardware
