// Reads "history.conf": one "key = value" per line, "#" starts a comment line.
//   port, calendar_dir, default_host,
//   catalog.database, catalog.user, catalog.password,
//   database.NAME.files (space-separated), database.NAME.user, database.NAME.password
// A file that is missing, too large or inconsistent gives no settings at all.
// The component and the console read it alike; where each looks for it is
// their own (settingspath.cpp for the component).
#include "outside/history/settings.h"

#include <charconv>
#include <sstream>

#include "platform/fileio.h"
#include "platform/textcodec.h"

namespace ostrel {

namespace {

// A file larger than this is not read, so the caller gets no settings.
constexpr std::size_t kMaxSettingsFile = 64 * 1024;

// Carriage returns are trimmed too, so files with CRLF line ends read the same.
std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\r"); }

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Calendar file names must stay inside calendarDir: no slash, and neither "." nor "..".
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// At most 127 characters, so the name and its null fit the 128-byte catalogue name field; blanks
// are refused.
bool ValidDatabaseName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxDatabaseName && name.find_first_of(" \t") == std::string_view::npos;
}

// Repeated keys for one name update the same entry. The returned reference is used at once, before
// another push_back could move it.
HistoryDatabase& DatabaseNamed(HistorySettings& s, std::string_view name) {
  for (HistoryDatabase& db : s.databases)
    if (db.login.database == name) return db;
  s.databases.push_back({});
  s.databases.back().login.database = std::string(name);
  return s.databases.back();
}

// The field is what follows the last dot, so "a.b.files" sets the files of database "a.b". An
// unknown field refuses the whole file.
bool SetDatabaseKey(HistorySettings& s, std::string_view key, std::string_view value) {
  std::size_t dot = key.rfind('.');
  std::string_view name = key.substr(0, dot), field = key.substr(dot + 1);
  if (!ValidDatabaseName(name)) return false;
  HistoryDatabase& db = DatabaseNamed(s, name);
  if (field == "user") db.login.user = std::string(value);
  else if (field == "password") db.login.password = std::string(value);
  else if (field == "files") db.files = Words(value);
  else return false;
  return true;
}

bool SetKey(HistorySettings& s, std::string_view key, std::string_view value) {
  if (key == "port") {
    int port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole value must be the number, so "80x", "-1" and "70000" are refused.
    if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) return false;
    s.port = port;
  } else if (key == "calendar_dir") {
    s.calendarDir = std::string(value);
  } else if (key == "default_host") {
    s.defaultHost = std::string(value);
  } else if (key == "catalog.database") {
    s.catalog.database = std::string(value);
  } else if (key == "catalog.user") {
    s.catalog.user = std::string(value);
  } else if (key == "catalog.password") {
    s.catalog.password = std::string(value);
  } else if (key.starts_with("database.") && key.find('.', 9) != std::string_view::npos) {
    return SetDatabaseKey(s, key.substr(9), value);
  }
  return true;  // keys of later versions are ignored
}

bool Complete(const HistorySettings& s) {
  // A calendarDir and a valid catalogue database are required; the list of databases may be empty.
  if (s.calendarDir.empty() || !ValidDatabaseName(s.catalog.database)) return false;
  for (const HistoryDatabase& db : s.databases) {
    // A database given only a user or password line has no files, and that refuses the whole file.
    if (db.files.empty()) return false;
    for (const std::string& f : db.files)
      if (!PlainFileName(f)) return false;
  }
  return true;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // "/a/history.conf" gives "/a", "/history.conf" gives "/", and "history.conf" gives ".".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<HistorySettings> ParseHistorySettings(std::string_view text, const std::string& baseDir) {
  HistorySettings s;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // The last line needs no newline after it.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    // A non-comment line without '=' refuses the whole file rather than being skipped.
    if (eq == std::string_view::npos) return std::nullopt;
    if (!SetKey(s, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) return std::nullopt;
  }
  if (!Complete(s)) return std::nullopt;
  // Indexing is sound because Complete refused an empty calendarDir. With baseDir "/etc/ostrel",
  // "cal" becomes "/etc/ostrel/cal".
  if (s.calendarDir[0] != '/') s.calendarDir = baseDir + "/" + s.calendarDir;
  return s;
}

std::optional<HistorySettings> ReadHistorySettings(const std::string& path) {
  std::optional<std::string> text = ReadWholeFile(path, kMaxSettingsFile);
  if (!text) return std::nullopt;
  return ParseHistorySettings(*text, DirectoryOf(path));
}

const HistoryDatabase* FindHistoryDatabase(const HistorySettings& settings, std::string_view name) {
  // Names must match exactly, with case. The pointer points into settings and lives only as long
  // as it does.
  for (const HistoryDatabase& db : settings.databases)
    if (db.login.database == name) return &db;
  return nullptr;
}

}  // namespace ostrel
