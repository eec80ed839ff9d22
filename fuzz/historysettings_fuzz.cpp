// "history.conf", the history component's settings: "key = value" lines.
// Settings that read are complete: a calendar folder, a catalogue name and,
// for every database, plain file names.
#include "harness.h"
#include "outside/history/settings.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = ParseHistorySettings(text, "/base");
  if (!settings) return 0;
  FUZZ_CHECK(!settings->calendarDir.empty() && settings->calendarDir[0] == '/');
  FUZZ_CHECK(settings->port >= 1 && settings->port <= 65535);
  FUZZ_CHECK(!settings->catalog.database.empty() && settings->catalog.database.size() <= kMaxDatabaseName);
  for (const HistoryDatabase& db : settings->databases) {
    FUZZ_CHECK(FindHistoryDatabase(*settings, db.login.database) != nullptr);
    FUZZ_CHECK(!db.files.empty());
    for (const std::string& f : db.files) FUZZ_CHECK(!f.empty() && f.find('/') == std::string::npos);
  }
  return 0;
}
