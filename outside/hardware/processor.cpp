// Processor and memory: /proc/cpuinfo, cpufreq and /proc/meminfo.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "outside/hardware/hardware.h"
#include "outside/hardware/sysfiles.h"

namespace ostrel::hardware {

namespace {

// The rated speed of the first processor in MHz, from cpufreq (kHz); 0 when
// the kernel has no cpufreq for it.
std::uint32_t CpufreqMhz(const std::string& root) {
  // cpuinfo_max_freq holds kHz, so "3600000" gives 3600 MHz; when the file is missing the line is
  // "", from_chars leaves the value at 0 and the result is 0.
  std::string khz = ReadFirstLine(InRoot(root, "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
  std::uint64_t value = 0;
  std::from_chars(khz.data(), khz.data() + khz.size(), value);
  return static_cast<std::uint32_t>(value / 1000);
}

std::uint32_t MhzFromText(std::string_view text) {
  double mhz = 0;
  std::from_chars(text.data(), text.data() + text.size(), mhz);
  // Rounds a fractional value, so "2893.437" gives 2893; text that does not parse, zero, negative
  // or absurdly large values give 0 instead of an unsafe cast.
  return mhz > 0 && mhz < 1e9 ? static_cast<std::uint32_t>(std::lround(mhz)) : 0;
}

}  // namespace

ProcessorDetails GetProcessorDetails(const std::string& root) {
  ProcessorDetails p;
  std::uint32_t cpuinfoMhz = 0;
  // The 8 MiB cap leaves room for the long cpuinfo of many-core machines; a missing or larger file
  // leaves the text empty and the loop does nothing.
  auto text = ReadSmallFile(InRoot(root, "/proc/cpuinfo"), 8 << 20);
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::string_view key, value;
    if (!SplitField(line, ':', key, value)) continue;
    if (key == "processor") ++p.count;
    // Other architectures name the model differently; the first name wins.
    else if ((key == "model name" || key == "Processor" || key == "cpu model" || key == "cpu") && p.type.empty())
      p.type = value;
    else if (key == "vendor_id" && p.vendor.empty()) p.vendor = value;
    else if (key == "cpu MHz" && cpuinfoMhz == 0) cpuinfoMhz = MhzFromText(value);
  }
  // The live count from sysconf is used only on this machine, so a fixture tree never picks up the
  // host's processors.
  if (p.count == 0 && IsLiveRoot(root)) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    p.count = online > 0 ? static_cast<std::uint32_t>(online) : 0;
  }
  // The cpufreq rating wins, and the first "cpu MHz" line is the fallback; when both are 0 the
  // speed stays empty.
  std::uint32_t mhz = CpufreqMhz(root);
  if (mhz == 0) mhz = cpuinfoMhz;
  if (mhz > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u MHz", mhz);
    p.speed = buf;
  }
  return p;
}

float GetMemoryDetails(const std::string& root) {
  auto text = ReadSmallFile(InRoot(root, "/proc/meminfo"));
  if (text) {
    std::string_view v = *text;
    if (auto at = v.find("MemTotal:"); at != std::string_view::npos) {
      // When no newline follows, the length is huge and substr clamps it to the end. from_chars
      // stops at " kB", so "16318480 kB" gives 16318480 / 1024 ≈ 15936.0 MB.
      std::string_view number = Trim(v.substr(at + 9, v.find('\n', at) - at - 9));
      std::uint64_t kb = 0;
      std::from_chars(number.data(), number.data() + number.size(), kb);
      if (kb > 0) return static_cast<float>(static_cast<double>(kb) / 1024.0);
    }
  }
  struct sysinfo info{};
  // The sysinfo fallback is used only on the live root; totalram counts units of mem_unit bytes,
  // and the product is turned into MB.
  if (IsLiveRoot(root) && ::sysinfo(&info) == 0)
    return static_cast<float>(static_cast<double>(info.totalram) * info.mem_unit / (1024.0 * 1024.0));
  return 0;
}

}  // namespace ostrel::hardware
