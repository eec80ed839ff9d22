// The ini-file profile store.
#include "console/core/gui/settingsprofile.h"

namespace ostrel {
namespace {

QString SettingsKey(std::string_view section, std::string_view name) {
  QString key = QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size()));
  key += QLatin1Char('/');
  key += QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  return key;
}

}  // namespace

SettingsProfileStore::SettingsProfileStore()
    : settings_(QSettings::IniFormat, QSettings::UserScope, kProfileOrganisation, kProfileApplication) {}

std::optional<std::string> SettingsProfileStore::Read(std::string_view section, std::string_view name) {
  QVariant value = settings_.value(SettingsKey(section, name));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

bool SettingsProfileStore::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  return Write(section, name, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

bool SettingsProfileStore::WriteInt(std::string_view section, std::string_view name, int value) {
  return Write(section, name, value);
}

bool SettingsProfileStore::Write(std::string_view section, std::string_view name, const QVariant& value) {
  settings_.setValue(SettingsKey(section, name), value);
  settings_.sync();
  return settings_.status() == QSettings::NoError;
}

}  // namespace ostrel
