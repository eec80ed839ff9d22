// What the report's pages and the report's export say alike about a
// machine report's fields: which device classes are the system's own
// plumbing (never listed), the name a class is shown under, the product
// key kept from anyone but the administrator, and numbers in the C
// locale's form whatever locale the desktop set.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// "System", "USB", "TapeDetection", "NetTrans", "hdc", "fdc", "DiskDrive",
// "NetService" and "NetClient", in any case.
bool IsSystemDeviceClass(std::string_view name);
// The class "nodriver" (in any case) is shown as "Others"; others as they are.
std::string DeviceClassLabel(std::string_view name);
// The product key is a licence secret: as it is for a logged-in
// administrator, else asterisks of the same length.
std::string ShownProductKey(const std::string& key, bool reveal);
// The value with the number of decimals, a dot between.
std::string FormatFixed(double value, int decimals);

}  // namespace ostrel
