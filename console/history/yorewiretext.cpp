// Building the history window's texts.
#include "console/history/yorewiretext.h"

#include <cstdio>
#include <ctime>

#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

std::string_view Trim(std::string_view s) { return TrimChars(s, kBlanks); }

// The text without a leading label (any case) and the colon after it, with
// blanks allowed between the two; the text as it was when it has none.
std::string_view StripLabel(std::string_view text, std::string_view label) {
  if (text.size() < label.size() || !AsciiIEquals(text.substr(0, label.size()), label)) return text;
  std::string_view rest = TrimChars(text.substr(label.size()), " \t");
  if (rest.empty() || rest[0] != ':') return text;
  return rest.substr(1);
}

}  // namespace

bool HasYorewireItem(const YorewireTexts& texts) {
  for (const std::string& t : texts)
    if (!t.empty()) return true;
  return false;
}

CivilDate LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::string FormatDayMonth(const CivilDate& date) {
  char day[8];
  std::snprintf(day, sizeof day, "%02d", date.day);
  const char* month = date.month >= 1 && date.month <= 12 ? kMonths[date.month - 1] : "";
  return std::string(day) + " " + month;
}

std::string FormatDayMonthYear(const CivilDate& date) { return FormatDayMonth(date) + " " + std::to_string(date.year); }

std::string CleanYorewireBody(std::string_view text1) {
  std::string_view text = Trim(StripLabel(Trim(text1), "News"));
  std::string body;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // one blank for CR LF
    body += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
  }
  return body;
}

std::string CleanYorewireLink(std::string_view text4) { return std::string(Trim(StripLabel(Trim(text4), "URL"))); }

YorewireDisplay BuildYorewireDisplay(const YorewireTexts& texts, const CivilDate& today) {
  YorewireDisplay d;
  std::string_view title = Trim(texts[2]);
  d.header = title.empty() ? kDefaultYorewireHeader : std::string(title);
  d.body = FormatDayMonth(today) + ", " + texts[1] + "\n" + CleanYorewireBody(texts[0]);
  d.link = CleanYorewireLink(texts[3]);
  return d;
}

}  // namespace ostrel
