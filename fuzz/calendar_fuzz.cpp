// The calendar files the history component serves: dated lines, continuation
// lines, comments, in UTF-8 turned into Windows-1252.
#include "harness.h"
#include "outside/history/calendar.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const HistoryItem& item : ParseCalendar(text, "fuzz")) {
    FUZZ_CHECK(item.month >= 1 && item.month <= 12 && item.day >= 1 && item.day <= 31);
    FUZZ_CHECK(item.source == "fuzz");
    FUZZ_CHECK(item.lead.size() <= 4);
    FUZZ_CHECK(item.title.size() <= 40);
    FUZZ_CHECK(item.link.empty() || item.link.starts_with("http://") || item.link.starts_with("https://") ||
               item.link.starts_with("ftp://"));
  }
  HistoryItem item;
  SplitItemText(text, item);
  return 0;
}
