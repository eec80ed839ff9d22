// What the About box says about the product's maker (its version is the
// suite's, platform/version.h). The maker's company, address, telephone, fax
// and e-mail are settings of the product, read from the console's installed
// settings file "ostrel.settings" ("Key=Value" lines, "#" comments):
//   MakerCompany=...      MakerAddress1=...   MakerAddress2=...
//   MakerTelephone=...    MakerFax=...        MakerEmail=...
#pragma once

#include <string>

namespace ostrel {

inline constexpr char kConsoleSettingsEnv[] = "OSTREL_CONSOLE_SETTINGS";
inline constexpr char kConsoleSettingsFile[] = "ostrel.settings";

struct MakerContact {
  std::string company;
  std::string address1;
  std::string address2;
  std::string telephone;
  std::string fax;
  std::string email;
};

// The maker's lines from a settings file; a key that is missing, or a file
// that cannot be read, leaves its line empty.
MakerContact ReadMakerContact(const std::string& path);
// From the console's own settings file, wherever it is installed.
MakerContact LoadMakerContact();

}  // namespace ostrel
