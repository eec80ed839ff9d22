// The profile as the program keeps it: literal ini files, organisation
// "Varnok", application "Ostrel", the user's in the config folder
// ($XDG_CONFIG_HOME/Varnok/Ostrel.ini). Values missing there are read from
// the machine-wide file of the same name (/etc/xdg/Varnok/Ostrel.ini).
// QSettings only names the files, where it would keep them; reading and
// writing them is console/core/profilefile.h's.
#pragma once

#include <QSettings>

#include "console/core/profilefile.h"

namespace ostrel {

inline constexpr char kProfileOrganisation[] = "Varnok";
inline constexpr char kProfileApplication[] = "Ostrel";

// The ini files of the suite's settings that are only read (the sibling
// suite's machine-wide settings), read literally through QSettings.
QSettings::Format LiteralIniFormat();

class SettingsProfileStore final : public IniProfileStore {
 public:
  SettingsProfileStore();

  QString fileName() const { return QString::fromStdString(userFile()); }
};

}  // namespace ostrel
