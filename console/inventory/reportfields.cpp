// The report's shared field rules.
#include "console/inventory/reportfields.h"

#include <array>
#include <charconv>

#include "platform/textcodec.h"

namespace ostrel {

bool IsSystemDeviceClass(std::string_view name) {
  static constexpr std::array<const char*, 9> kSystem = {"System", "USB",       "TapeDetection", "NetTrans",  "hdc",
                                                         "fdc",    "DiskDrive", "NetService",    "NetClient"};
  // The comparison ignores ASCII case only, so "usb" and "Usb" both match.
  for (const char* s : kSystem)
    if (AsciiIEquals(name, s)) return true;
  return false;
}

std::string DeviceClassLabel(std::string_view name) {
  return AsciiIEquals(name, "nodriver") ? std::string("Others") : std::string(name);
}

// One asterisk per byte of the key, so "AB-12" becomes "*****".
std::string ShownProductKey(const std::string& key, bool reveal) {
  return reveal ? key : std::string(key.size(), '*');
}

std::string FormatFixed(double value, int decimals) {
  char buf[400];  // room for the largest double in fixed notation
  // to_chars ignores the locale, so the separator is always a dot; FormatFixed(1.5, 2) gives
  // "1.50".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

}  // namespace ostrel
