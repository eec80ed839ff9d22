// Parser of the calendar files: "MM/DD<tab>text" or "Mon DD<tab>text" (an
// optional "*" after the date marks a date that moves a little from year to
// year and is taken as written), continuation lines starting with a tab,
// C comments and "#" preprocessor lines around them.
#include "outside/history/calendar.h"

#include <iconv.h>

#include <array>
#include <cerrno>

#include "platform/textcodec.h"

namespace ostrel {

namespace {

constexpr std::size_t kMaxTitle = 40;

std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\r"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One or two digits, the whole of s.
int SmallNumber(std::string_view s) {
  if (s.empty() || s.size() > 2) return -1;
  int n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

int MonthByName(std::string_view s) {
  static const std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return -1;
  for (std::size_t m = 0; m < names.size(); ++m)
    if (AsciiLower(s[0]) == names[m][0] && AsciiLower(s[1]) == names[m][1] && AsciiLower(s[2]) == names[m][2])
      return static_cast<int>(m) + 1;
  return -1;
}

bool ValidDay(int day, int month) {
  static const std::array<int, 12> days = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 && day >= 1 && day <= days[static_cast<std::size_t>(month - 1)];
}

// "MM/DD", "Mon DD", each with an optional trailing "*".
bool ParseDate(std::string_view date, int& day, int& month) {
  if (!date.empty() && date.back() == '*') date.remove_suffix(1);
  std::size_t slash = date.find('/');
  if (slash != std::string_view::npos) {
    month = SmallNumber(date.substr(0, slash));
    day = SmallNumber(date.substr(slash + 1));
  } else {
    std::size_t space = date.find(' ');
    if (space == std::string_view::npos) return false;
    month = MonthByName(date.substr(0, space));
    day = SmallNumber(Trim(date.substr(space + 1)));
  }
  return ValidDay(day, month);
}

bool IsLinkStart(std::string_view word) {
  return word.starts_with("http://") || word.starts_with("https://") || word.starts_with("ftp://");
}

// Takes the first web or ftp address out of the text.
std::string TakeLink(std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    if (IsLinkStart(std::string_view(text).substr(pos, end - pos))) {
      std::string link = text.substr(pos, end - pos);
      text = std::string(Trim(text.substr(0, pos))) + (end < text.size() && pos > 0 ? " " : "") +
             std::string(Trim(text.substr(end)));
      return link;
    }
    pos = end + 1;
  }
  return {};
}

// Takes a trailing ", YYYY" (one to four digits) off the text.
std::string TakeYear(std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 5 && IsDigit(text[text.size() - 1 - digits])) ++digits;
  if (digits == 0 || digits > 4 || text.size() < digits + 2) return {};
  std::size_t at = text.size() - digits;
  if (text.compare(at - 2, 2, ", ") != 0) return {};
  std::string year = text.substr(at);
  text = std::string(Trim(text.substr(0, at - 2)));
  return year;
}

// Takes a short "Label: " off the start of the text.
std::string TakeTitle(std::string& text) {
  std::size_t colon = text.find(": ");
  if (colon == std::string::npos || colon == 0 || colon > kMaxTitle) return {};
  std::string title = text.substr(0, colon);
  text = std::string(Trim(text.substr(colon + 2)));
  return title;
}

}  // namespace

void SplitItemText(std::string_view whole, HistoryItem& item) {
  std::string text(Trim(whole));
  item.link = TakeLink(text);
  item.lead = TakeYear(text);
  item.title = TakeTitle(text);
  item.body = text;
}

std::vector<HistoryItem> ParseCalendar(std::string_view utf8Text, const std::string& source) {
  std::string text = CalendarToCp1252(utf8Text);
  std::vector<HistoryItem> items;
  std::vector<std::string> wholeTexts;
  bool inComment = false;
  bool continuable = false;  // the previous line was a dated item
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (inComment) {
      inComment = line.find("*/") == std::string_view::npos;
      continuable = false;
      continue;
    }
    if (line.starts_with("/*")) {
      inComment = line.find("*/", 2) == std::string_view::npos;
      continuable = false;
      continue;
    }
    if (!line.empty() && line[0] == '\t') {
      std::string_view more = Trim(line);
      if (continuable && !more.empty()) wholeTexts.back().append(" ").append(more);
      continue;
    }
    continuable = false;
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    HistoryItem item;
    if (!ParseDate(line.substr(0, tab), item.day, item.month)) continue;
    std::string_view first = Trim(line.substr(tab + 1));
    if (first.empty()) continue;
    item.source = source;
    items.push_back(std::move(item));
    wholeTexts.emplace_back(first);
    continuable = true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) SplitItemText(wholeTexts[i], items[i]);
  return items;
}

std::string CalendarToCp1252(std::string_view utf8) {
  iconv_t cd = iconv_open("WINDOWS-1252//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  std::array<char, 4096> buf{};
  while (inLeft > 0) {
    char* o = buf.data();
    std::size_t oLeft = buf.size();
    std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf.data(), buf.size() - oLeft);
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte that is not UTF-8, or a character without a cp1252 form.
      out.push_back('?');
      do {
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace ostrel
