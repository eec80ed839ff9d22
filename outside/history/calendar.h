// Reads the "this day in history" calendar files: each dated line, with the
// lines continued below it by a leading tab, becomes one item. Text is turned
// from UTF-8 into Windows-1252, the code page of the component's texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct HistoryItem {
  int day = 0;
  int month = 0;
  std::string title;   // a short label before ": " at the start of the text
  std::string lead;    // the year at the end of the text
  std::string body;    // the rest of the text
  std::string link;    // a web or ftp address in the text
  std::string source;  // the calendar file's name
};

// Lines that are not dated by a fixed day ("07/FriLast"), comments,
// preprocessor lines and malformed lines are skipped.
std::vector<HistoryItem> ParseCalendar(std::string_view utf8Text, const std::string& source);

// Splits an item's whole text into title, lead, body and link.
void SplitItemText(std::string_view text, HistoryItem& item);

// Unlike the wire codec, which refuses such text, a character without a
// Windows-1252 form becomes its nearest spelling or "?": the data is only shown.
std::string CalendarToCp1252(std::string_view utf8);

}  // namespace ostrel
