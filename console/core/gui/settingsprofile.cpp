// The ini-file profile store. QSettings finds the files (the user's, then the
// machine-wide ones) and merges them; the text of each file is read and
// written literally (console/core/literalini.h), so that the values an
// administrator types read as typed.
#include "console/core/gui/settingsprofile.h"

#include <QIODevice>

#include "console/core/literalini.h"

namespace ostrel {
namespace {

QString SettingsKey(std::string_view section, std::string_view name) {
  QString key = QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size()));
  key += QLatin1Char('/');
  key += QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  return key;
}

bool ReadLiteral(QIODevice& device, QSettings::SettingsMap& map) {
  QByteArray bytes = device.readAll();
  for (const IniValue& v : ParseLiteralIni({bytes.constData(), static_cast<std::size_t>(bytes.size())})) {
    QString name = QString::fromStdString(v.name);
    map.insert(v.section.empty() ? name : QString::fromStdString(v.section) + QLatin1Char('/') + name,
               QString::fromStdString(v.value));
  }
  return true;
}

bool WriteLiteral(QIODevice& device, const QSettings::SettingsMap& map) {
  std::vector<IniValue> values;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // Only texts and numbers have one literal form.
    if (it.value().typeId() == QMetaType::QStringList || !it.value().canConvert<QString>()) return false;
    std::string key = it.key().toStdString();
    std::size_t slash = key.find('/');
    IniValue v{slash == std::string::npos ? "" : key.substr(0, slash), key.substr(slash + 1),
               it.value().toString().toStdString()};
    values.push_back(std::move(v));
  }
  std::optional<std::string> text = FormatLiteralIni(values);
  return text && device.write(text->data(), static_cast<qint64>(text->size())) == static_cast<qint64>(text->size());
}

}  // namespace

// Registered once, at the first use.
QSettings::Format LiteralIniFormat() {
  static const QSettings::Format format = QSettings::registerFormat("ini", &ReadLiteral, &WriteLiteral);
  return format;
}

SettingsProfileStore::SettingsProfileStore()
    : settings_(LiteralIniFormat(), QSettings::UserScope, kProfileOrganisation, kProfileApplication) {}

std::optional<std::string> SettingsProfileStore::Read(std::string_view section, std::string_view name) {
  QVariant value = settings_.value(SettingsKey(section, name));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

// A text is kept as its line will give it back, without the blanks around
// it. One that no line can hold is refused alone: were it taken, the file
// could not be written again, and every later value would be lost with it.
bool SettingsProfileStore::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  std::optional<std::string> literal = LiteralValue(value);
  if (!literal) return false;
  return Write(section, name, QString::fromStdString(*literal));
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
