// The matching rules: texts with two wildcards, quantities as minimums, and
// the list criteria that must hold for one element together.
#include "outside/query/match.h"

#include <algorithm>
#include <charconv>

#include "platform/textcodec.h"

namespace ostrel::query {
namespace {

// A criterion of exactly "*" means nothing was asked; any other text is a pattern or a quantity.
bool IsAny(const std::string& criterion) { return criterion == "*"; }

bool Text(const std::string& criterion, std::string_view value) {
  return IsAny(criterion) || WildcardMatches(criterion, value);
}

// Numbers are matched as their decimal text, so "1?" matches 10 to 19.
bool Number(const std::string& criterion, std::uint64_t value) {
  return IsAny(criterion) || WildcardMatches(criterion, std::to_string(value));
}

// A quantity criterion is a minimum. If either side cannot be read, the machine fails rather than
// passes.
bool AtLeast(const std::string& criterion, std::optional<double> have) {
  if (IsAny(criterion)) return true;
  std::optional<double> want = ParseQuantity(criterion);
  return want && have && *have >= *want;
}

// ASCII case folding inline: the wildcard loop runs for every installed name
// of every machine.
inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
std::string_view TrimBlanks(std::string_view s) { return TrimChars(s, " \t"); }

// A Windows root such as "C:\" is asked for as "C:".
std::string_view DriveLetter(std::string_view root) {
  if (!root.empty() && root.back() == '\\') root.remove_suffix(1);
  return root;
}

bool DriveMatches(const QueryRecord& q, const DriveDetails& d) {
  return Text(q.driveLetter, DriveLetter(d.root)) && AtLeast(q.driveTotal, d.totalSpace) &&
         AtLeast(q.driveFree, d.freeSpace) && Text(q.driveType, d.driveType);
}

bool PrinterMatches(const QueryRecord& q, const PrinterDetails& p) {
  return Text(q.printerName, p.name) && Text(q.printerPath, p.path) &&
         (q.printerFlag == kAnyFlag || q.printerFlag == p.flag) && Text(q.printerType, p.type) &&
         Text(q.printerStatus, p.status);
}

bool DeviceMatches(const QueryRecord& q, const DeviceDetails& d) {
  return Text(q.description, d.description) && Text(q.friendlyName, d.friendlyName) &&
         Text(q.manufacturer, d.manufacturer) && Number(q.hidden, d.hidden) && Number(q.secondValue, d.secondValue);
}

// True as soon as one device criterion is set; a question about the class alone then skips the
// devices.
bool AnyDeviceCriterion(const QueryRecord& q) {
  return !IsAny(q.description) || !IsAny(q.friendlyName) || !IsAny(q.manufacturer) || !IsAny(q.hidden) ||
         !IsAny(q.secondValue);
}

// A class without devices still answers a question about the class alone.
bool ClassMatches(const QueryRecord& q, const DeviceClass& c) {
  if (!Text(q.deviceClass, c.className)) return false;
  if (!AnyDeviceCriterion(q)) return true;
  // Otherwise one device of the class must meet every device criterion at once.
  return std::any_of(c.devices.begin(), c.devices.end(), [&](const DeviceDetails& d) { return DeviceMatches(q, d); });
}

template <typename List, typename Pred>
bool SomeElement(bool asked, const List& list, Pred pred) {
  // A list no one asked about passes even when empty. An asked list needs an element, so a machine
  // without printers fails any printer criterion.
  return !asked || std::any_of(list.begin(), list.end(), pred);
}

bool ListsMatch(const QueryRecord& q, const MachineInfoRecord& h) {
  const bool drives = !IsAny(q.driveLetter) || !IsAny(q.driveTotal) || !IsAny(q.driveFree) || !IsAny(q.driveType);
  const bool printers = !IsAny(q.printerName) || !IsAny(q.printerPath) || q.printerFlag != kAnyFlag ||
                        !IsAny(q.printerType) || !IsAny(q.printerStatus);
  const bool devices = !IsAny(q.deviceClass) || AnyDeviceCriterion(q);
  // Each list needs one element that meets all of its criteria; drive criteria met only across two
  // different drives do not match.
  return SomeElement(drives, h.drives, [&](const DriveDetails& d) { return DriveMatches(q, d); }) &&
         SomeElement(printers, h.printers, [&](const PrinterDetails& p) { return PrinterMatches(q, p); }) &&
         SomeElement(devices, h.deviceClasses, [&](const DeviceClass& c) { return ClassMatches(q, c); });
}

bool CountsMatch(const QueryRecord& q, const MachineInfoRecord& h) {
  std::size_t devices = 0;
  // Devices are counted over all classes, so classes of 3 and 2 devices give 5.
  for (const DeviceClass& c : h.deviceClasses) devices += c.devices.size();
  return AtLeast(q.driveCount, h.drives.size()) && AtLeast(q.printerCount, h.printers.size()) &&
         AtLeast(q.classCount, h.deviceClasses.size()) && AtLeast(q.deviceCount, devices);
}

bool UpTimeMatches(const std::string& criterion, std::string_view machine) {
  if (IsAny(criterion)) return true;
  // Both sides are turned into minutes, and the machine needs at least the up time asked for.
  std::optional<std::uint64_t> want = ParseUpTime(criterion), have = ParseUpTime(machine);
  return want && have && *have >= *want;
}

bool SystemMatches(const QueryRecord& q, const MachineInfoRecord& h) {
  // Processor speed is read from the machine's text, so "2.4 GHz" gives 2.4. Only the low 16 bits
  // of the processor count are compared.
  return Text(q.processorType, h.processorType) && AtLeast(q.processorSpeed, ParseQuantity(h.processorSpeed)) &&
         Text(q.processorVendor, h.processorVendor) && AtLeast(q.processorCount, h.processorCount & 0xFFFF) &&
         AtLeast(q.memory, h.memory) && Text(q.osName, h.osName) && Number(q.majorVersion, h.majorVersion) &&
         Number(q.minorVersion, h.minorVersion) && Number(q.buildNumber, h.buildNumber) &&
         Text(q.additionalInfo, h.additionalInfo) && Text(q.productId, h.productId) &&
         Text(q.productKey, h.productKey) && Text(q.registeredOrganisation, h.registeredOrganisation) &&
         Text(q.registeredOwner, h.registeredOwner) && Text(q.ipAddress, h.ipAddress) &&
         Text(q.systemName, h.systemName) && Text(q.userName, h.userName) && UpTimeMatches(q.upTime, h.upTime);
}

// The names of the software block are walked in place: most machines fail
// here, and copying every name would cost more than reading the file.
bool SoftwareMatches(const QueryRecord& q, ByteView block) {
  ByteReader r(block);
  const std::uint16_t count = r.u16();
  // Each name needs at least its 2-byte length, so a count above remaining/2 cannot fit and is
  // refused before any name is read.
  if (!r.ok() || count > r.remaining() / 2) return false;
  std::vector<bool> found(q.software.size());
  for (std::uint16_t i = 0; i < count; ++i) {
    ByteView bytes = r.raw(r.u16());
    if (!r.ok()) return false;
    const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A criterion already matched is not tried again, so a later name cannot undo it.
    for (std::size_t j = 0; j < found.size(); ++j)
      if (!found[j]) found[j] = Text(q.software[j], name);
  }
  // Every software criterion needs some name to match it; a query with no software criteria
  // passes.
  return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

// "<count> <unit>" with the count digits or "*".
std::optional<std::uint64_t> UpTimePart(std::string_view part, std::string_view unit) {
  part = TrimBlanks(part);
  std::size_t digits = 0;
  while (digits < part.size() && IsDigit(part[digits])) ++digits;
  std::uint64_t value = 0;
  if (digits == 0) {
    // A "*" count reads as zero of that unit.
    if (part.empty() || part[0] != '*') return std::nullopt;
    digits = 1;
  } else if (std::from_chars(part.data(), part.data() + digits, value).ec != std::errc()) {
    return std::nullopt;
  }
  if (!AsciiIEquals(TrimBlanks(part.substr(digits)), unit)) return std::nullopt;
  return value;
}

}  // namespace

bool WildcardMatches(std::string_view pattern, std::string_view text) {
  // Greedy with one remembered star: linear in practice, never exponential.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // '*' takes any run of text, including none; its place in the pattern and the text position
    // are remembered.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star takes one more character and matching resumes after
      // it. For "a*c" on "abxc", c fails against b and then x, so the star takes both, and c then
      // matches c.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest. '?' needs one character, so "ab?" fails on "ab", and an
  // empty pattern matches only empty text.
  return p == pattern.size();
}

std::optional<double> ParseQuantity(std::string_view text) {
  text = TrimBlanks(text);
  std::size_t end = 0, dots = 0;
  while (end < text.size() && (IsDigit(text[end]) || text[end] == '.')) dots += text[end++] == '.';
  // One run of digits with at most one dot is needed; a lone "." is refused.
  if (end == 0 || dots > 1 || (end == 1 && text[0] == '.')) return std::nullopt;
  // The unit must be letters only and is then dropped, so "512 MB" gives 512 and "1 GB" gives 1.
  std::string_view unit = TrimBlanks(text.substr(end));
  if (!std::all_of(unit.begin(), unit.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
    return std::nullopt;
  double value = 0;
  if (std::from_chars(text.data(), text.data() + end, value).ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseUpTime(std::string_view text) {
  constexpr std::string_view kUnits[] = {"Days", "Hours", "Minutes"};
  constexpr std::uint64_t kMinutes[] = {24 * 60, 60, 1};
  std::uint64_t total = 0;
  for (int i = 0; i < 3; ++i) {
    // The first two parts end at a comma and the last takes the rest, so "1 Days, 2 Hours, 3
    // Minutes" gives 1440 + 120 + 3 = 1563 minutes.
    std::size_t comma = i < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    std::optional<std::uint64_t> part = UpTimePart(text.substr(0, comma), kUnits[i]);
    // The text is refused if adding this part would pass 64 bits.
    if (!part || *part > (UINT64_MAX - total) / kMinutes[i]) return std::nullopt;
    total += *part * kMinutes[i];
    // min keeps remove_prefix inside the text when the last part reaches the end.
    text.remove_prefix(std::min(text.size(), comma + 1));
  }
  return total;
}

bool ReportMatches(const QueryRecord& query, ByteView report) {
  auto blocks = SplitReportBlocks(report);
  // The software block is tried before the hardware block is parsed. A report with fewer than two
  // blocks never matches.
  if (!blocks || blocks->size() < 2 || !SoftwareMatches(query, (*blocks)[1])) return false;
  std::optional<MachineInfoRecord> hardware = ParseHardwareBlock((*blocks)[0]);
  return hardware && SystemMatches(query, *hardware) && CountsMatch(query, *hardware) &&
         ListsMatch(query, *hardware);
}

std::string JoinNames(std::vector<std::string> names) {
  // Names are ordered without regard to case, with ties broken bytewise so that "ab" and "AB" keep
  // a fixed order. They are joined with ';', and no names give an empty string.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = AsciiICompare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ';';
    out += n;
  }
  return out;
}

}  // namespace ostrel::query
