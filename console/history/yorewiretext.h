// The history window's texts, built from the four texts of the day's item
// (Windows-1252 bytes, as the history library gives them):
//   text1  the item's body            text2  its lead (the year)
//   text3  its title                  text4  its link
// The header is the title, or "This day in history." without one; the body
// is the date line ("05 March, 1953") and the item's text; the link loses a
// leading "URL:" label. Dates use English month names whatever the locale.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ostrel {

using YorewireTexts = std::array<std::string, 4>;

// True when at least one of the four texts is not empty: an item came.
bool HasYorewireItem(const YorewireTexts& texts);

struct CivilDate {
  int day = 1;    // 1-31
  int month = 1;  // 1-12
  int year = 1970;
};

// Today's local date.
CivilDate LocalToday();
// "05 March" and "05 March 2025".
std::string FormatDayMonth(const CivilDate& date);
std::string FormatDayMonthYear(const CivilDate& date);

inline constexpr char kDefaultYorewireHeader[] = "This day in history.";

struct YorewireDisplay {
  std::string header;
  std::string body;
  std::string link;
  bool operator==(const YorewireDisplay&) const = default;
};

YorewireDisplay BuildYorewireDisplay(const YorewireTexts& texts, const CivilDate& today);

// The item's text as the body shows it: without a leading "News:" label,
// each line break a blank, trimmed.
std::string CleanYorewireBody(std::string_view text1);
// The link as shown: trimmed, without a leading "URL" label and its colon
// (any case); the rest keeps its case and its colons.
std::string CleanYorewireLink(std::string_view text4);

}  // namespace ostrel
