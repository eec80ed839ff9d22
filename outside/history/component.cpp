// The calendar-backed history component. Every call reads the settings'
// calendar files afresh, so an instance holds nothing but the server name and
// port it was given. Record ids number the items of a database in the order
// its files are named and their lines stand.
#include <unistd.h>

#include <cerrno>

#include "outside/history/calendar.h"
#include "outside/history/condition.h"
#include "outside/history/history.h"
#include "outside/history/records.h"
#include "outside/history/settings.h"
#include "platform/fileio.h"
#include "platform/hostname.h"
#include "platform/textcodec.h"

namespace ostrel {

namespace {

// Cap on a single calendar file, passed to ReadWholeFile.
constexpr std::size_t kMaxCalendarFile = 4 * 1024 * 1024;

std::string FullHostName() {
  char name[256] = {};
  // One byte is held back so the name stays zero-terminated even when it is cut short; a failed
  // call gives "localhost".
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool IsThisMachine(std::string_view host) {
  if (host.empty()) return false;
  return AsciiIEquals(host, "localhost") || host == "127.0.0.1" || AsciiIEquals(host, ComputerName()) ||
         AsciiIEquals(host, FullHostName());
}

std::string CalendarPath(const HistorySettings& s, const std::string& file) {
  return s.calendarDir + "/" + file;
}

std::string ReadCalendarFile(const std::string& path) {
  std::optional<std::string> text = ReadWholeFile(path, kMaxCalendarFile);
  // The message says "too large" when errno is EFBIG after the read, and "cannot read" otherwise;
  // either way the call throws instead of returning a status.
  if (!text) throw HistoryError((errno == EFBIG ? "too large: " : "cannot read ") + path);
  return *text;
}

// Files are joined in the order the database lists them, so an item's index plus one is its record
// id in every method, as long as the files stay unchanged.
std::vector<HistoryItem> LoadItems(const HistorySettings& s, const HistoryDatabase& db) {
  std::vector<HistoryItem> items;
  for (const std::string& file : db.files) {
    std::vector<HistoryItem> more = ParseCalendar(ReadCalendarFile(CalendarPath(s, file)), file);
    items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return items;
}

bool SameLogin(const HistoryLogin& expected, const std::string& database, const std::string& user,
               const std::string& password) {
  // All three must match exactly, case included.
  return expected.database == database && expected.user == user && expected.password == password;
}

std::string JoinFiles(const std::vector<std::string>& files) {
  std::string all;
  // Space-separated with no leading space: {"a", "b"} gives "a b".
  for (const std::string& f : files) all += (all.empty() ? "" : " ") + f;
  return all;
}

void Append(std::vector<std::uint8_t>& out, const RecordBytes& record) {
  out.insert(out.end(), record.begin(), record.end());
}

// Implements the component over calendar files. ServerName and ServerPort only store values, and
// each query checks them against the settings, then reads the database's files again, so changed
// files show up on the next call. QueryRecords hands out the record ids that GetRecordTexts
// accepts.
class CalendarHistory : public HistoryComponent {
 public:
  explicit CalendarHistory(HistorySettings settings) : settings_(std::move(settings)) {}

  void ServerName(const std::string& host) override { host_ = host; }
  void ServerPort(std::int32_t port) override { port_ = port; }

  // Offers this machine as the single server only when every configured calendar file is readable;
  // returns the number of names, 0 or 1.
  std::int32_t FindServers(std::vector<std::string>& names) override {
    names.clear();
    if (DataReadable()) names.push_back(ComputerName());
    return static_cast<std::int32_t>(names.size());
  }

  // Checked against the catalog login, not a database login. Each database gets the next number
  // from 1, with an item count found by loading its files, so any unreadable or too large file
  // throws HistoryError.
  std::int32_t ListCatalog(const std::string& database, const std::string& user, const std::string& password,
                           std::vector<std::uint8_t>& entries) override {
    entries.clear();
    if (!Reachable()) return kServerUnreachable;
    if (!SameLogin(settings_.catalog, database, user, password)) return kLoginRefused;
    std::uint32_t number = 0;
    for (const HistoryDatabase& db : settings_.databases) {
      auto count = static_cast<std::uint32_t>(LoadItems(settings_, db).size());
      Append(entries, EncodeCatalogEntry(++number, count, db.login.database, JoinFiles(db.files)));
    }
    return static_cast<std::int32_t>(number);
  }

  std::int32_t QueryRecords(const std::string& database, const std::string& user, const std::string& password,
                            const std::string& condition, std::int32_t conditionLength,
                            std::vector<std::uint8_t>& records) override {
    records.clear();
    std::optional<DayOfYear> day = ParseHistoryCondition(condition);
    // A condition that does not parse, or a length other than the string's exact size, throws
    // instead of returning a status.
    if (!day || conditionLength < 0 || static_cast<std::size_t>(conditionLength) != condition.size())
      throw HistoryError("query condition refused");
    const HistoryDatabase* db = nullptr;
    // A nonzero value from Open is the negative refusal status and is returned as it is.
    if (std::int32_t refused = Open(database, user, password, db)) return refused;
    std::vector<HistoryItem> items = LoadItems(settings_, *db);
    std::int32_t count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].day != day->day || items[i].month != day->month) continue;
      // The id is the item's 1-based position among all items of the database, not among the
      // matches: matches at indexes 4 and 9 give ids 5 and 10.
      Append(records, EncodeHistoryRecord(static_cast<std::uint32_t>(i + 1), items[i]));
      ++count;
    }
    return count;
  }

  std::int32_t GetRecordTexts(const std::string& database, const std::string& user, const std::string& password,
                              std::int32_t recordId, std::string& text1, std::string& text2,
                              std::string& text3) override {
    const HistoryDatabase* db = nullptr;
    if (std::int32_t refused = Open(database, user, password, db)) return refused;
    std::vector<HistoryItem> items = LoadItems(settings_, *db);
    // Ids run from 1 to the item count; anything outside that range gives kNoSuchRecord.
    if (recordId < 1 || static_cast<std::size_t>(recordId) > items.size()) return kNoSuchRecord;
    const HistoryItem& item = items[static_cast<std::size_t>(recordId) - 1];
    // Only body, link and source are delivered; title and lead are not.
    text1 = item.body;
    text2 = item.link;
    text3 = item.source;
    return kTextsDelivered;
  }

  // Any unreadable file gives false; settings without databases or files give true.
  bool DataReadable() const {
    for (const HistoryDatabase& db : settings_.databases)
      for (const std::string& file : db.files)
        if (access(CalendarPath(settings_, file).c_str(), R_OK) != 0) return false;
    return true;
  }

 private:
  // The port must equal the configured one and the host must name this machine; both come from
  // ServerName and ServerPort, with port 0 until ServerPort is called.
  bool Reachable() const { return port_ == settings_.port && IsThisMachine(host_); }

  // 0 with the database, or the negative status that refuses it.
  std::int32_t Open(const std::string& database, const std::string& user, const std::string& password,
                    const HistoryDatabase*& db) const {
    // Checked in this order, so an unreachable server is reported before an unknown database, and
    // an unknown database before a wrong login.
    if (!Reachable()) return kServerUnreachable;
    db = FindHistoryDatabase(settings_, database);
    if (!db) return kNoSuchDatabase;
    if (!SameLogin(db->login, database, user, password)) return kLoginRefused;
    return 0;
  }

  HistorySettings settings_;
  std::string host_;
  std::int32_t port_ = 0;
};

}  // namespace

std::unique_ptr<HistoryComponent> CreateHistoryComponent() {
  std::optional<HistorySettings> settings = LoadHistorySettings();
  // nullptr when the settings cannot be loaded or the calendar directory cannot be both read and
  // searched.
  if (!settings || access(settings->calendarDir.c_str(), R_OK | X_OK) != 0) return nullptr;
  return std::make_unique<CalendarHistory>(std::move(*settings));
}

}  // namespace ostrel
