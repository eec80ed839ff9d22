// Reading the maker's contact lines.
#include "console/core/makercontact.h"

#include "platform/adminsettings.h"

namespace ostrel {

MakerContact ReadMakerContact(const std::string& path) {
  MakerContact contact;
  // A file that cannot be read returns the contact with all six lines empty.
  auto values = ReadSettingsFile(path, nullptr);
  if (!values) return contact;
  contact.company = ValueOf(*values, "MakerCompany");
  contact.address1 = ValueOf(*values, "MakerAddress1");
  contact.address2 = ValueOf(*values, "MakerAddress2");
  contact.telephone = ValueOf(*values, "MakerTelephone");
  contact.fax = ValueOf(*values, "MakerFax");
  contact.email = ValueOf(*values, "MakerEmail");
  return contact;
}

// The path is what FindSettingsFile makes of the environment variable's name and the file's name.
MakerContact LoadMakerContact() { return ReadMakerContact(FindSettingsFile(kConsoleSettingsEnv, kConsoleSettingsFile)); }

}  // namespace ostrel
