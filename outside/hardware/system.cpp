// The operating system and the time since start: /etc/os-release, the kernel
// release and /proc/uptime.
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <charconv>
#include <cstdio>

#include "outside/hardware/hardware.h"
#include "outside/hardware/sysfiles.h"

namespace ostrel::hardware {

namespace {

// A value of os-release: shell quoting removed ("a \"b\"" -> a "b").
std::string Unquote(std::string_view v) {
  // Quotes are removed only when the first and last characters are the same quote. Inside single
  // quotes the text is copied as it is. Inside double quotes a backslash is dropped and the
  // character after it is kept, and a lone backslash at the end stays.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char quote = v.front();
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (quote == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

struct OsRelease {
  std::string name, version, versionId, prettyName;
};

OsRelease ReadOsRelease(const std::string& root) {
  auto text = ReadSmallFile(InRoot(root, "/etc/os-release"));
  // /usr/lib/os-release is read only when /etc/os-release cannot be read.
  if (!text) text = ReadSmallFile(InRoot(root, "/usr/lib/os-release"));
  OsRelease out;
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::string_view key, value;
    // Blank lines, "#" lines and lines without "=" are skipped; a key that appears again
    // overwrites its earlier value.
    if (line.empty() || line.front() == '#' || !SplitField(line, '=', key, value)) continue;
    if (key == "NAME") out.name = Unquote(value);
    else if (key == "VERSION") out.version = Unquote(value);
    else if (key == "VERSION_ID") out.versionId = Unquote(value);
    else if (key == "PRETTY_NAME") out.prettyName = Unquote(value);
  }
  return out;
}

std::string KernelRelease(const std::string& root) {
  std::string release = ReadFirstLine(InRoot(root, "/proc/sys/kernel/osrelease"));
  struct utsname u{};
  // uname is used only on the live root, so a fixture tree without the file gives "".
  if (release.empty() && IsLiveRoot(root) && ::uname(&u) == 0) release = u.release;
  return release;
}

// "6.1.0-18-amd64" -> 6, 1, 0: the leading numbers, as far as they go.
void ParseRelease(std::string_view release, WindowsDetails& os) {
  // Fills major, minor and build in order, stopping at the first part that is not a number. A part
  // is stored before the dot check, so "6.1.0-18-amd64" stores 6, 1 and 0 and then stops at '-'.
  // Parts that are never reached keep the values they had.
  std::uint32_t* parts[] = {&os.majorVersion, &os.minorVersion, &os.buildNumber};
  const char* p = release.data();
  const char* end = p + release.size();
  for (std::uint32_t* part : parts) {
    auto [next, ec] = std::from_chars(p, end, *part);
    if (ec != std::errc()) return;
    if (next == end || *next != '.') return;
    p = next + 1;
  }
}

}  // namespace

WindowsDetails GetWindowsDetails(const std::string& root) {
  WindowsDetails os;
  OsRelease rel = ReadOsRelease(root);
  const std::string kernel = KernelRelease(root);
  // "Linux" when os-release is missing or has no NAME.
  os.name = !rel.name.empty() ? rel.name : "Linux";
  ParseRelease(kernel, os);
  std::string version = !rel.version.empty() ? rel.version : rel.versionId;
  os.additionalInfo = version;
  // VERSION "12 (bookworm)" with kernel "6.1.0-18-amd64" gives "12 (bookworm), kernel
  // 6.1.0-18-amd64"; with no version it gives "kernel 6.1.0-18-amd64".
  if (!kernel.empty()) os.additionalInfo += (version.empty() ? "kernel " : ", kernel ") + kernel;
  return os;
}

std::string FormatUpTime(std::uint64_t seconds) {
  // Whole minutes only: 93784 s is 1563 min, which prints as " 1 Days,  2 Hours,  3 Minutes";
  // %2llu pads each number to two columns.
  const std::uint64_t minutes = seconds / 60;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%2llu Days, %2llu Hours, %2llu Minutes",
                static_cast<unsigned long long>(minutes / (60 * 24)),
                static_cast<unsigned long long>(minutes / 60 % 24), static_cast<unsigned long long>(minutes % 60));
  return buf;
}

std::string GetSystemUpTime(const std::string& root) {
  std::string line = ReadFirstLine(InRoot(root, "/proc/uptime"));
  // The -1 stays when from_chars fails, which marks the line as unreadable; "93784.52 180000.10"
  // parses as 93784.52, the first number.
  double seconds = -1;
  std::from_chars(line.data(), line.data() + line.size(), seconds);
  struct sysinfo info{};
  if (seconds < 0 && IsLiveRoot(root) && ::sysinfo(&info) == 0) seconds = static_cast<double>(info.uptime);
  // Negative or implausibly large values give "" before the cast to an unsigned type.
  if (seconds < 0 || seconds > 1e15) return {};
  return FormatUpTime(static_cast<std::uint64_t>(seconds));
}

}  // namespace ostrel::hardware
