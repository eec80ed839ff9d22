// The history-database component: the calls its users make (find servers,
// list the catalogue, query the records of a day, fetch a record's texts),
// the byte layouts of its catalogue entries and records, its status values,
// and the factory that creates an instance.
//
// This build serves the "this day in history" files of the calendar package
// from this machine; it speaks no network protocol. Callers reach it only
// through HistoryComponent, so tests can put a scripted one in its place.
//
// A call fails in one of two ways: a negative count or status (wrong login,
// unknown database, unknown server or record), or a thrown HistoryError (an
// argument it refuses, data it cannot read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

// Catalogue entry: one per database the server offers.
//   0  u32  entry number, from 1
//   4  u32  number of records in the database
//   8  42 bytes zero
//  50  128 bytes  database name, null-terminated
// 178  268 bytes  the calendar files of the database, space-separated, null-terminated
constexpr std::size_t kCatalogEntrySize = 446;
constexpr std::size_t kCatalogNameAt = 50;
constexpr std::size_t kCatalogNameSize = 128;
constexpr std::size_t kCatalogFilesAt = 178;

// History record: one per dated item.
//   0  u32  record id, from 1, stable while the data files do not change
//   4  u16  day of the month (1-31)
//   6  u16  month (1-12)
//   8  102 bytes  calendar file it came from, null-terminated
// 110  90 bytes   title, null-terminated
// 200  108 bytes  lead (the year of the event), null-terminated
constexpr std::size_t kHistoryRecordSize = 308;
constexpr std::size_t kRecordSourceAt = 8;
constexpr std::size_t kRecordTitleAt = 110;
constexpr std::size_t kRecordLeadAt = 200;

// Counts and statuses. Counts are >= 0 on success; GetRecordTexts says
// kTextsDelivered when its three texts are filled in.
constexpr std::int32_t kTextsDelivered = -406;
constexpr std::int32_t kLoginRefused = -401;
constexpr std::int32_t kNoSuchDatabase = -404;
constexpr std::int32_t kNoSuchRecord = -410;
constexpr std::int32_t kServerUnreachable = -503;

class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HistoryComponent {
 public:
  virtual ~HistoryComponent() = default;

  virtual void ServerName(const std::string& host) = 0;
  virtual void ServerPort(std::int32_t port) = 0;

  // Names of the history servers found; returns their count.
  virtual std::int32_t FindServers(std::vector<std::string>& names) = 0;
  // Catalogue entries one after the other; returns their count.
  virtual std::int32_t ListCatalog(const std::string& database, const std::string& user,
                                   const std::string& password, std::vector<std::uint8_t>& entries) = 0;
  // Records matching the condition one after the other; returns their count.
  virtual std::int32_t QueryRecords(const std::string& database, const std::string& user,
                                    const std::string& password, const std::string& condition,
                                    std::int32_t conditionLength, std::vector<std::uint8_t>& records) = 0;
  // The record's body, link and calendar file; returns a status.
  virtual std::int32_t GetRecordTexts(const std::string& database, const std::string& user,
                                      const std::string& password, std::int32_t recordId,
                                      std::string& text1, std::string& text2, std::string& text3) = 0;
};

// Makes a new instance, or null when none can be created.
using HistoryFactory = std::function<std::unique_ptr<HistoryComponent>()>;

// The calendar-backed component; null when its settings or data cannot be read.
std::unique_ptr<HistoryComponent> CreateHistoryComponent();

}  // namespace ostrel
