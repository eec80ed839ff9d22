// The pieces of the matching rules: wildcards, quantities and up times.
#include <gtest/gtest.h>

#include <chrono>

#include "outside/query/match.h"

namespace ostrel::query {
namespace {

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

TEST(QueryMatch, ManyStarsStayFast) {
  std::string text(20000, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WildcardMatches("*a*a*a*a*a*a*a*a*b", text));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(QueryMatch, Quantities) {
  EXPECT_EQ(ParseQuantity("300"), 300.0);
  EXPECT_EQ(ParseQuantity("300 MHz"), 300.0);
  EXPECT_EQ(ParseQuantity(" 1.5 "), 1.5);
  EXPECT_EQ(ParseQuantity(".5"), 0.5);
  for (const char* bad : {"", "*", ".", "1.2.3", "abc", "12abc3", "-1", "1e5", "inf", "0x10"})
    EXPECT_FALSE(ParseQuantity(bad)) << bad;
}

TEST(QueryMatch, UpTimes) {
  EXPECT_EQ(ParseUpTime(" 5 Days,  3 Hours, 10 Minutes"), 5u * 1440 + 3 * 60 + 10);
  EXPECT_EQ(ParseUpTime("12 Days,  * Hours,  * Minutes"), 12u * 1440);
  EXPECT_EQ(ParseUpTime("0 days, 0 hours, 7 minutes"), 7u);
  for (const char* bad : {"", "*", "5 Days", "5 Days, 3 Hours", "x Days, 1 Hours, 1 Minutes",
                          "1 Hours, 1 Days, 1 Minutes", "99999999999999999999 Days, 0 Hours, 0 Minutes"})
    EXPECT_FALSE(ParseUpTime(bad)) << bad;
}

TEST(QueryMatch, NamesSortWithoutRegardToCase) {
  EXPECT_EQ(JoinNames({"gamma", "Beta", "alpha"}), "alpha;Beta;gamma");
  EXPECT_EQ(JoinNames({}), "");
}

}  // namespace
}  // namespace ostrel::query
