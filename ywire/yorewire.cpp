// The steps of the history fetch. Each step that talks to the component makes
// its own instance, sets the port and server name first, makes its one call
// and lets the instance go. Errors thrown by the component end the whole
// fetch with 0; the texts are handed over only when every step succeeded.
#include "ywire/yorewire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "outside/history/records.h"

namespace ostrel {

namespace {

// Only the first failure is kept: a later step's failure leaves failure and failureCode as the
// earliest step set them.
void NoteFailure(YorewireFetch& fetch, const std::string& what, std::int32_t code) {
  if (!fetch.failure.empty()) return;
  fetch.failure = what;
  fetch.failureCode = code;
}

// A connected instance, or null (noted) when none can be created.
std::unique_ptr<HistoryComponent> Connect(const YorewireSetup& setup, std::int32_t port, const std::string& host,
                                          const char* step, YorewireFetch& fetch) {
  // Each call makes a fresh instance; a null one is noted under the step's name with code 0.
  std::unique_ptr<HistoryComponent> c = setup.create();
  if (!c) {
    NoteFailure(fetch, std::string(step) + ": the history component cannot be created", 0);
    return nullptr;
  }
  c->ServerPort(port);
  c->ServerName(host);
  return c;
}

// Clamps a claimed count to the records the bytes hold: count 5 with 608 bytes and 308-byte
// records gives 1. Callers reject negative counts first.
std::size_t WholeRecords(std::int32_t count, std::size_t bytes, std::size_t recordSize) {
  return std::min(static_cast<std::size_t>(count), bytes / recordSize);
}

// Searches on the fixed search port with no server name and keeps at most the first five names
// that both the count and the list cover: count 9 with one name keeps one.
bool FindHistoryServers(const YorewireSetup& setup, std::vector<std::string>& kept, YorewireFetch& fetch) {
  auto c = Connect(setup, kHistorySearchPort, "", "FindHistoryServers", fetch);
  if (!c) return false;
  std::vector<std::string> names;
  std::int32_t count = c->FindServers(names);
  if (count < 0) {
    NoteFailure(fetch, "FindHistoryServers: the server search failed", count);
    return false;
  }
  std::size_t n = std::min({static_cast<std::size_t>(count), names.size(), kMaxHistoryServers});
  kept.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

// Whether the server's catalogue offers the database.
bool ListServerCatalog(const YorewireSetup& setup, const YorewireLogin& login, const std::string& server,
                       YorewireFetch& fetch) {
  // Lists with the setup's catalogue login, not the caller's, on the caller's query port.
  auto c = Connect(setup, login.port, server, "ListServerCatalog", fetch);
  if (!c) return false;
  std::vector<std::uint8_t> entries;
  std::int32_t count = c->ListCatalog(setup.catalog.database, setup.catalog.user, setup.catalog.password, entries);
  if (count < 0) {
    NoteFailure(fetch, "ListServerCatalog: " + server + ": the catalogue cannot be listed", count);
    return false;
  }
  RecordView all(entries);
  // Only whole entries are read, and the name at kCatalogNameAt must equal the database name
  // exactly.
  for (std::size_t i = 0; i < WholeRecords(count, entries.size(), kCatalogEntrySize); ++i)
    if (RecordText(all.subspan(i * kCatalogEntrySize, kCatalogEntrySize), kCatalogNameAt) == login.database)
      return true;
  return false;
}

// Empty names are skipped and the first server that offers the database wins; failed listings are
// noted without stopping the loop, and an empty answer means the default host is used.
std::string ChooseHistoryServer(const YorewireSetup& setup, const YorewireLogin& login,
                                const std::vector<std::string>& servers, YorewireFetch& fetch) {
  for (const std::string& name : servers)
    if (!name.empty() && ListServerCatalog(setup, login, name, fetch)) return name;
  return {};
}

// For 14 March this gives "((date = 14) and (month = 3))".
std::string TodayCondition(DayOfYear today) {
  char condition[64];
  std::snprintf(condition, sizeof condition, "((date = %d) and (month = %d))", today.day, today.month);
  return condition;
}

// The whole records delivered, or the negative count of a failed query.
std::int32_t QueryTodayRecords(const YorewireSetup& setup, const YorewireLogin& login, const std::string& host,
                               std::vector<std::uint8_t>& records, YorewireFetch& fetch) {
  auto c = Connect(setup, login.port, host, "QueryTodayRecords", fetch);
  // Any negative answer stops Fetch; the missing instance was already noted by Connect.
  if (!c) return -1;
  std::string condition = TodayCondition(setup.today);
  std::int32_t count = c->QueryRecords(login.database, login.user, login.password, condition,
                                       static_cast<std::int32_t>(condition.size()), records);
  if (count < 0) {
    NoteFailure(fetch, "QueryTodayRecords: " + host + ": the records query failed", count);
    return count;
  }
  return static_cast<std::int32_t>(WholeRecords(count, records.size(), kHistoryRecordSize));
}

// The first and second texts of the record, empty unless the component delivered them.
void FetchRecordTexts(const YorewireSetup& setup, const YorewireLogin& login, const std::string& host,
                      std::uint32_t recordId, std::string& first, std::string& second, YorewireFetch& fetch) {
  // Cleared first, so every early return leaves both texts empty.
  first.clear();
  second.clear();
  auto c = Connect(setup, login.port, host, "FetchRecordTexts", fetch);
  if (!c) return;
  std::string t1, t2, t3;
  std::int32_t status = c->GetRecordTexts(login.database, login.user, login.password,
                                          static_cast<std::int32_t>(recordId), t1, t2, t3);
  // A status other than kTextsDelivered is noted but does not stop the fetch: the item is still
  // delivered with these two texts empty.
  if (status != kTextsDelivered) {
    NoteFailure(fetch, "FetchRecordTexts: " + host + ": the record's texts were not delivered", status);
    return;
  }
  first = std::move(t1);
  second = std::move(t2);
}

// The same seed always gives the same index in 0 to count minus 1; count must be at least 1, which
// Fetch ensures.
std::size_t PickRecord(std::uint32_t seed, std::size_t count) {
  std::mt19937 generator(seed);
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

void Fetch(const YorewireSetup& setup, const YorewireLogin& login, YorewireFetch& fetch) {
  // A probe instance, created and dropped at once; it is the first creation a factory sees.
  if (!setup.create()) return;  // not registered: 0, and nothing to tell

  std::vector<std::string> servers;
  std::string host;
  // A failed search or no matching catalogue leaves host empty, so the default host is used.
  if (FindHistoryServers(setup, servers, fetch)) host = ChooseHistoryServer(setup, login, servers, fetch);
  if (host.empty()) host = setup.defaultHost;
  if (host.empty() || host.size() >= kMaxHistoryHost) {
    NoteFailure(fetch, "GetTodayYorewire: no usable history host", 0);
    return;
  }

  // The server was reached: from here on the result is 1, and a failed or
  // empty query leaves the caller's pointers as they were.
  fetch.result = 1;
  std::vector<std::uint8_t> records;
  std::int32_t count = QueryTodayRecords(setup, login, host, records, fetch);
  // A failed or empty query keeps result 1 and leaves delivered false.
  if (count <= 0) return;

  // The index is below the clamped count, so the span lies within the bytes delivered.
  RecordView record = RecordView(records).subspan(PickRecord(setup.seed, static_cast<std::size_t>(count)) *
                                                  kHistoryRecordSize, kHistoryRecordSize);
  std::array<std::string, 4> texts;
  texts[1] = RecordText(record, kRecordLeadAt);
  texts[2] = RecordText(record, kRecordTitleAt);
  FetchRecordTexts(setup, login, host, RecordId(record), texts[0], texts[3], fetch);
  fetch.texts = std::move(texts);
  fetch.delivered = true;
}

// A text with an embedded null is cut at it; a failed malloc gives null.
char* CopyText(const std::string& text) {
  std::size_t n = std::strlen(text.c_str());  // a text ends at its first null
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text.c_str(), n + 1);
  return copy;
}

}  // namespace

// Without settings, defaultHost stays empty, so the fetch refuses the host unless a server is
// found. The month comes from tm_mon plus 1, and calls in the same second pick the same record.
YorewireSetup MachineSetup(std::time_t now) {
  YorewireSetup setup;
  setup.create = &CreateHistoryComponent;
  if (std::optional<HistorySettings> s = LoadHistorySettings()) {
    setup.defaultHost = s->defaultHost;
    setup.catalog = s->catalog;
  }
  std::tm local{};
  localtime_r(&now, &local);
  setup.today = {local.tm_mday, local.tm_mon + 1};
  setup.seed = static_cast<std::uint32_t>(now);
  return setup;
}

// Any exception discards what the steps set, result 1 included, so a thrown error always gives 0
// and a failure built from its message.
YorewireFetch FetchTodayYorewire(const YorewireSetup& setup, const YorewireLogin& login) {
  YorewireFetch fetch;
  try {
    Fetch(setup, login, fetch);
  } catch (const std::exception& e) {
    fetch = YorewireFetch{};
    NoteFailure(fetch, std::string("GetTodayYorewire: ") + e.what(), 0);
  } catch (...) {
    fetch = YorewireFetch{};
    NoteFailure(fetch, "GetTodayYorewire: the history component failed", 0);
  }
  return fetch;
}

// An undelivered fetch returns its result untouched. All four copies are made before any pointer
// is written, and if one fails the earlier copies are freed, 0 is returned and nothing is stored.
int StoreTodayYorewire(const YorewireFetch& fetch, char** text1, char** text2, char** text3, char** text4) {
  if (!fetch.delivered) return fetch.result;
  std::array<char*, 4> copies{};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    copies[i] = CopyText(fetch.texts[i]);
    if (!copies[i]) {
      for (char* c : copies) std::free(c);
      return 0;
    }
  }
  *text1 = copies[0];
  *text2 = copies[1];
  *text3 = copies[2];
  *text4 = copies[3];
  return fetch.result;
}

}  // namespace ostrel
