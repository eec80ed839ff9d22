// The calendar parser: which lines become items and how an item's text is
// split into title, lead, body and link.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "outside/history/calendar.h"

using ostrel::HistoryItem;

namespace {

// Binary mode keeps carriage returns and non-ASCII bytes exactly as stored, so the parser sees the
// file's own bytes.
std::string ReadFixture(const std::string& name) {
  std::ifstream f(std::string(OSTREL_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One expected item: its date, then its four text parts, where an empty string means the part is
// absent.
struct Expected {
  int day, month;
  const char* title;
  const char* lead;
  const char* body;
  const char* link;
};

// Items come out in file order, each tagged with the source name passed in. "\xE9" is the
// Windows-1252 byte the parser makes from UTF-8 (see the last test). 29 February is accepted
// whatever the year.
TEST(CalendarFile, DatedLinesBecomeItemsAndEverythingElseIsSkipped) {
  std::vector<HistoryItem> items = ostrel::ParseCalendar(ReadFixture("calendar.fixture"), "calendar.fixture");
  const Expected expected[] = {
      {14, 3, "", "1988", "Pi Day is first celebrated in San Francisco", ""},
      {14, 3, "", "1794", "First US patent for a cotton gin granted to Eli Whitney", ""},
      {14, 3, "Equinox watch", "", "skies over the plain", ""},
      {14, 3, "", "1921", "The Caf\xE9 opens at today", "https://example.org/cafe"},
      {14, 3, "", "2001", "Short date form", ""},
      {29, 2, "", "1504", "Leap day item", ""},
      {31, 12, "", "", "Last item of the year", ""},
  };
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].day, expected[i].day);
    EXPECT_EQ(items[i].month, expected[i].month);
    EXPECT_EQ(items[i].title, expected[i].title);
    EXPECT_EQ(items[i].lead, expected[i].lead);
    EXPECT_EQ(items[i].body, expected[i].body);
    EXPECT_EQ(items[i].link, expected[i].link);
    EXPECT_EQ(items[i].source, "calendar.fixture");
  }
}

// The tab-indented "more" continues the item before it, joined with one space: "One, 1900 more".
// That text no longer ends in a year, so no lead is split off. The last line counts even without a
// newline.
TEST(CalendarFile, CarriageReturnsAndAMissingLastNewlineAreTolerated) {
  auto items = ostrel::ParseCalendar("01/02\tOne, 1900\r\n\tmore\r\n01/03\tTwo", "x");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].body, "One, 1900 more");
  EXPECT_EQ(items[0].lead, "");
  EXPECT_EQ(items[1].body, "Two");
}

TEST(CalendarFile, AnUnclosedCommentHidesTheRest) {
  EXPECT_TRUE(ostrel::ParseCalendar("/* open\n01/02\tHidden, 1900\n", "x").empty());
  EXPECT_EQ(ostrel::ParseCalendar("/* closed */\n01/02\tShown, 1900\n", "x").size(), 1u);
}

// Dates are month/day. Rejected: month 0 or 13, 30 February, 31 April, day 0, unknown or dayless
// month names, three digits, a missing part, and blank text. Accepted: month names in any case,
// single digits, and a trailing '*'.
TEST(CalendarFile, DatesOutsideTheCalendarAreSkipped) {
  for (const char* line : {"00/10\tx", "13/01\tx", "02/30\tx", "04/31\tx", "01/00\tx", "Foo 01\tx", "001/01\tx",
                           "/01\tx", "01/\tx", "Jan\tx", "01/02\t", "01/02\t   "}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ostrel::ParseCalendar(line, "x").empty());
  }
  for (const char* line : {"feb 29\tx", "DEC 31\tx", "1/1\tx", "12/31*\tx"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ostrel::ParseCalendar(line, "x").size(), 1u);
  }
}

// A lead needs ", " then a short number ending the text: five digits stay in the body, and so does
// a year followed by more text. A title needs a label before ": ". The 25-character label
// qualifies, the 48-character one does not, and an empty one does not. With both, the body is what
// lies between.
TEST(ItemText, OnlyATrailingCommaYearIsTheLeadAndOnlyAShortLabelIsTheTitle) {
  struct Case {
    const char* text;
    const char* title;
    const char* lead;
    const char* body;
  } cases[] = {
      {"Something, 12345", "", "", "Something, 12345"},
      {"Something 1999", "", "", "Something 1999"},
      {"Suit begins, 1969 (dropped, January 8, 1982)", "", "", "Suit begins, 1969 (dropped, January 8, 1982)"},
      {"Rome founded, 753", "", "753", "Rome founded"},
      {"A label that is much too long to be a title here: text", "",  "",
       "A label that is much too long to be a title here: text"},
      {": no label", "", "", ": no label"},
      {"Minimum wages established: 40 cents/hour, 1933", "Minimum wages established", "1933", "40 cents/hour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HistoryItem item;
    ostrel::SplitItemText(c.text, item);
    EXPECT_EQ(item.title, c.title);
    EXPECT_EQ(item.lead, c.lead);
    EXPECT_EQ(item.body, c.body);
  }
}

TEST(ItemText, Utf8BecomesWindows1252AndBadBytesBecomeOneQuestionMarkEach) {
  // UTF-8 è (C3 A8) becomes E8 and the euro sign (E2 82 AC) becomes 80. A stray FF, or an E2 82
  // cut off at the end, becomes one '?'.
  EXPECT_EQ(ostrel::CalendarToCp1252("Lumi\xC3\xA8re \xE2\x82\xAC"), "Lumi\xE8re \x80");
  EXPECT_EQ(ostrel::CalendarToCp1252("a\xFF" "b"), "a?b");
  EXPECT_EQ(ostrel::CalendarToCp1252("a\xE2\x82"), "a?");
}

}  // namespace
