// The profile as the program keeps it: QSettings with ini files,
// organisation "Varnok", application "Ostrel", in the user's config folder
// ($XDG_CONFIG_HOME/Varnok/Ostrel.ini). Values missing there are read from
// the machine-wide file of the same name (/etc/xdg/Varnok/Ostrel.ini). Both
// files are literal ini: a value is the rest of its line, as typed
// (console/core/literalini.h).
#pragma once

#include <QSettings>

#include "console/core/profile.h"

namespace ostrel {

inline constexpr char kProfileOrganisation[] = "Varnok";
inline constexpr char kProfileApplication[] = "Ostrel";

// The ini files of the suite's settings (the profile, the sibling suite's
// machine-wide settings), read and written literally.
QSettings::Format LiteralIniFormat();

class SettingsProfileStore final : public ProfileStore {
 public:
  SettingsProfileStore();

  std::optional<std::string> Read(std::string_view section, std::string_view name) override;
  // Each write reaches the file at once, as a registry write would; false
  // when the file could not be written. A text loses the blanks around it,
  // and one with a line break is not written.
  bool WriteString(std::string_view section, std::string_view name, std::string_view value) override;
  bool WriteInt(std::string_view section, std::string_view name, int value) override;

  QString fileName() const { return settings_.fileName(); }

 private:
  bool Write(std::string_view section, std::string_view name, const QVariant& value);
  QSettings settings_;
};

}  // namespace ostrel
