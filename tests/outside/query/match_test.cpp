// The pieces of the matching rules: wildcards, quantities and up times.
#include <gtest/gtest.h>

#include <string>

#include "growth.h"
#include "outside/query/match.h"

namespace ostrel::query {
namespace {

// The cases show that a pattern must match the whole text and that only ASCII letters fold case. A
// star takes any run, even an empty one, and "?" takes exactly one character. Brackets and "%" are
// plain characters.
TEST(QueryMatch, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"Pentium", "pentium", true},      {"Pentium", "Pentium III", false}, {"Pentium*", "Pentium III", true},
      {"*III", "Pentium III", true},     {"P?ntium", "Pentium", true},      {"P?ntium", "Pntium", false},
      {"*", "", true},                   {"", "", true},                    {"", "x", false},
      {"a*b*c", "aXXbYYc", true},        {"a*b*c", "aXXbYY", false},        {"*.*.*.1", "10.0.0.1", true},
      {"[ab]", "a", false},              {"[ab]", "[AB]", true},            {"%", "anything", false},
      {"\xC9T\xC9", "\xE9t\xE9", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatches(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// Fast: eight times the text takes about eight times as long, where a
// matcher that tried every way to place the stars would take far more.
TEST(QueryMatch, ManyStarsStayFast) {
  // No "b" occurs in either text, so every placement of the eight stars fails. This is the worst
  // case for a matcher that backtracks.
  constexpr int kFactor = 8;
  const std::string small(8000, 'a'), large(8000 * kFactor, 'a');
  bool matched = false;
  const testing::Growth growth = testing::MeasureGrowth(
      [&](bool isLarge) { matched = matched || WildcardMatches("*a*a*a*a*a*a*a*a*b", isLarge ? large : small); },
      kFactor, 4);
  // matched gathers every call's result, so each result is used; it must stay false.
  EXPECT_FALSE(matched);
  EXPECT_TRUE(growth.inProportion()) << growth;
}

TEST(QueryMatch, Quantities) {
  // A leading decimal number is read and text after a space is ignored ("300 MHz" gives 300).
  // Signs, exponents, hex, "inf" and letters inside the digits are refused.
  EXPECT_EQ(ParseQuantity("300"), 300.0);
  EXPECT_EQ(ParseQuantity("300 MHz"), 300.0);
  EXPECT_EQ(ParseQuantity(" 1.5 "), 1.5);
  EXPECT_EQ(ParseQuantity(".5"), 0.5);
  for (const char* bad : {"", "*", ".", "1.2.3", "abc", "12abc3", "-1", "1e5", "inf", "0x10"})
    EXPECT_FALSE(ParseQuantity(bad)) << bad;
}

TEST(QueryMatch, UpTimes) {
  // The result is in minutes: 5 days, 3 hours and 10 minutes give 7200 + 180 + 10 = 7390. A "*"
  // field counts as zero, so 12 days give 17280. All three fields must appear in the order days,
  // hours, minutes. A day count too large to hold is refused.
  EXPECT_EQ(ParseUpTime(" 5 Days,  3 Hours, 10 Minutes"), 5u * 1440 + 3 * 60 + 10);
  EXPECT_EQ(ParseUpTime("12 Days,  * Hours,  * Minutes"), 12u * 1440);
  EXPECT_EQ(ParseUpTime("0 days, 0 hours, 7 minutes"), 7u);
  for (const char* bad : {"", "*", "5 Days", "5 Days, 3 Hours", "x Days, 1 Hours, 1 Minutes",
                          "1 Hours, 1 Days, 1 Minutes", "99999999999999999999 Days, 0 Hours, 0 Minutes"})
    EXPECT_FALSE(ParseUpTime(bad)) << bad;
}

TEST(QueryMatch, NamesSortWithoutRegardToCase) {
  // The order ignores case, but each name keeps its own case, and names are joined with ';'. No
  // names give the empty string.
  EXPECT_EQ(JoinNames({"gamma", "Beta", "alpha"}), "alpha;Beta;gamma");
  EXPECT_EQ(JoinNames({}), "");
}

}  // namespace
}  // namespace ostrel::query
