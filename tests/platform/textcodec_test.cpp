/*
 * Checks the text helpers: CP-1252 and UTF-8 conversion both ways, ASCII-only case folding and
 * ordering, keyed hashes that ignore ASCII case only when asked, and escaping of control bytes.
 */
#include "platform/textcodec.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(TextCodec, Cp1252RoundTrips) {
  struct Case {
    std::string cp1252, utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\x80", "\xE2\x82\xAC"},          // euro sign
      {"caf\xE9", "caf\xC3\xA9"},        // e acute
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\x9F", "\xC5\xB8"},              // Y diaeresis
  };
  // Each pair must convert exactly into the other in both directions, so any byte mapped
  // differently one way fails here.
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(TextCodec, RefusesWhatCp1252CannotHold) {
  // A failed conversion gives a value that tests false, not a partly converted string.
  EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD"));  // a CJK character
  EXPECT_FALSE(Utf8ToCp1252("\xC3"));          // cut sequence
  EXPECT_FALSE(Utf8ToCp1252("\xFF"));
}

TEST(TextCodec, AsciiFoldingOnly) {
  EXPECT_TRUE(AsciiIEquals("PC-One", "pc-one"));
  EXPECT_FALSE(AsciiIEquals("\xC9", "\xE9"));  // no locale folding of accented letters
  EXPECT_LT(AsciiICompare("1pc", "apc"), 0);
  EXPECT_LT(AsciiICompare("a", "B"), 0);
  EXPECT_GT(AsciiICompare("ab", "A"), 0);
  // Bytes compare as unsigned, so 0xE9 sorts after 'z'; read as a signed char it would be negative
  // and sort first.
  EXPECT_LT(AsciiICompare("z", "\xE9"), 0);  // unsigned bytes
  EXPECT_EQ(AsciiLowerCopy("MiXeD-9"), "mixed-9");
}

TEST(TextCodec, FoldedHashIsOneForNamesThatAreOne) {
  for (const char* name : {"", "a", "Office Suite 2024 Professional", "\xC9" "DIT"}) {
    std::string upper = name, lower = name;
    // AsciiUpper and AsciiLower change only ASCII letters, so the leading 0xC9 stays the same in
    // both copies.
    for (char& c : upper) c = AsciiUpper(c);
    for (char& c : lower) c = AsciiLower(c);
    EXPECT_EQ(KeyedFoldedHash(upper), KeyedFoldedHash(lower)) << name;
    EXPECT_EQ(KeyedHash(name), KeyedHash(std::string(name)));
  }
  // Not equal without folding, nor for names one byte apart at any place.
  EXPECT_NE(KeyedHash("Office"), KeyedHash("office"));
  EXPECT_NE(KeyedFoldedHash("\xC9" "DIT"), KeyedFoldedHash("\xE9" "dit"));
  // The third byte, a NUL, counts through the string's length, so the hash must not stop at the
  // first zero byte.
  EXPECT_NE(KeyedHash("ab"), KeyedHash(std::string("ab\0", 3)));
  EXPECT_NE(KeyedHash("123456789"), KeyedHash("123456780"));
}

TEST(TextCodec, EscapesControlCharacters) {
  // Backslash is doubled, so an escape already in the text cannot pass for one made here.
  EXPECT_EQ(EscapeControl("pc1\nFAKE LINE\r\x7f\\"), "pc1\\x0AFAKE LINE\\x0D\\x7F\\\\");
}

}  // namespace
}  // namespace ostrel
