// Where the profile's files are, as QSettings would keep them, and the
// literal ini format for the files that are only read.
#include "console/core/gui/settingsprofile.h"

#include <QIODevice>

#include "console/core/literalini.h"

namespace ostrel {
namespace {

bool ReadLiteral(QIODevice& device, QSettings::SettingsMap& map) {
  QByteArray bytes = device.readAll();
  for (const IniValue& v : ParseLiteralIni({bytes.constData(), static_cast<std::size_t>(bytes.size())})) {
    QString name = QString::fromStdString(v.name);
    map.insert(v.section.empty() ? name : QString::fromStdString(v.section) + QLatin1Char('/') + name,
               QString::fromStdString(v.value));
  }
  return true;
}

// Rewriting a whole file from its values would lose its comments and order;
// a file the suite writes goes through the profile store, line by line.
bool RefuseWrite(QIODevice&, const QSettings::SettingsMap&) { return false; }

// The files QSettings would read for the organisation and application, in
// its order: the user's own, the user's for the organisation, then the
// machine-wide ones.
std::vector<std::string> ProfileFiles() {
  std::vector<std::string> files;
  for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
    for (const char* application : {kProfileApplication, ""})
      files.push_back(
          QSettings(LiteralIniFormat(), scope, kProfileOrganisation, application).fileName().toStdString());
  return files;
}

}  // namespace

// Registered once, at the first use.
QSettings::Format LiteralIniFormat() {
  static const QSettings::Format format = QSettings::registerFormat("ini", &ReadLiteral, &RefuseWrite);
  return format;
}

SettingsProfileStore::SettingsProfileStore() : IniProfileStore(ProfileFiles()) {}

}  // namespace ostrel
