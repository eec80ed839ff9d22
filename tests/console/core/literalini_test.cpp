// The profile's ini text: values read as typed, and written back the same.
#include "console/core/literalini.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Each case lists every value ParseLiteralIni returns, in order, as section, name and value;
// values before any valid section line belong to the section "".
TEST(LiteralIni, ValuesReadAsTyped) {
  const struct {
    const char* name;
    const char* text;
    std::vector<IniValue> values;
  } cases[] = {
      {"separators and backslashes are the value's own",
       "[Default]\nRoots=/srv/soft;/mnt/apps\nShares=\\\\fs\\soft=/srv/soft\nTitle=Hello, world\n",
       {{"Default", "Roots", "/srv/soft;/mnt/apps"},
        {"Default", "Shares", "\\\\fs\\soft=/srv/soft"},
        {"Default", "Title", "Hello, world"}}},
      {"blanks around names and values go, inner ones stay; quotes are characters",
       "  [ Default ]  \r\n  Backup Program =  /opt/run now  \r\nQ=\"x\"\r\n",
       {{"Default", "Backup Program", "/opt/run now"}, {"Default", "Q", "\"x\""}}},
      {"comments, lines without =, nameless values and a broken section line are passed over",
       "\xEF\xBB\xBF; comment\n# comment\n#Title=Hidden\n ;Top=0\nTop=1\nno equals\n=x\n[Path\nAfter=2\n[Path]\nkldft=/usr/bin/x\nEmpty=",
       {{"", "Top", "1"}, {"", "After", "2"}, {"Path", "kldft", "/usr/bin/x"}, {"Path", "Empty", ""}}},
  };
  // In the third case the parser skips the byte order mark, lines starting with ; or # even after
  // blanks, a line without =, the nameless =x and the unclosed [Path, so After still lands in the
  // top section and a bare Empty= gives an empty value.
  for (const auto& c : cases) EXPECT_EQ(ParseLiteralIni(c.text), c.values) << c.name;
}

// Setting a value changes its own line, or adds one, and leaves every other
// byte of what its author wrote: comments, blank lines, order, unknown
// sections and names, the byte order mark and the line ends.
TEST(LiteralIni, SettingAValueChangesOnlyItsOwnLine) {
  // Each case gives the text, where to set what, and the exact text expected back. A new name goes
  // right after the section's last value, ahead of blank lines and comments. A repeated section
  // gets it in its last part. A new section goes at the end with a blank line and the text's own
  // line end. A name above the sections goes first. Blanks already after '=' stay, with the value
  // added after them.
  const struct {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* value;
    const char* written;
  } cases[] = {
      {"in place, spacing, comments and CRLF kept",
       "; by hand\r\n[Default]\r\nTitle = Old  \r\n# note\r\nFrameColor=1\r\n", "Default", "Title", "Memo",
       "; by hand\r\n[Default]\r\nTitle = Memo  \r\n# note\r\nFrameColor=1\r\n"},
      {"the later line, which counts", "[Default]\nTitle=a\nTitle=b\n", "Default", "Title", "c",
       "[Default]\nTitle=a\nTitle=c\n"},
      {"commented-out values are not the value", "[Default]\n#Title=Hidden\n;Title=Hidden\n", "Default", "Title", "X",
       "[Default]\nTitle=X\n#Title=Hidden\n;Title=Hidden\n"},
      {"a new one after the section's last value", "[Default]\nA=1\n\n; next\n[Other]\nB=2\n", "Default", "C", "3",
       "[Default]\nA=1\nC=3\n\n; next\n[Other]\nB=2\n"},
      {"a new one in a section of no values", "[Default]\n[Other]\n", "Default", "A", "1", "[Default]\nA=1\n[Other]\n"},
      {"a section given twice: its last part", "[Default]\nA=1\n[Other]\n[Default]\nB=2\n", "Default", "C", "3",
       "[Default]\nA=1\n[Other]\n[Default]\nB=2\nC=3\n"},
      {"a new section at the end of a text without a last line end", "[Default]\r\nA=1", "CmdLineParam",
       "SplashScreen", "Show", "[Default]\r\nA=1\r\n\r\n[CmdLineParam]\r\nSplashScreen=Show\r\n"},
      {"an empty text", "", "Default", "A", "1", "[Default]\nA=1\n"},
      {"a value above the sections", "; top\n[Default]\nA=1\n", "", "Top", "a,b", "Top=a,b\n; top\n[Default]\nA=1\n"},
      {"unknown sections and names, the byte order mark", "\xEF\xBB\xBF[Path]\nkldft=/x\n[Default]\nUnknown=;x\n",
       "Default", "Title", "", "\xEF\xBB\xBF[Path]\nkldft=/x\n[Default]\nUnknown=;x\nTitle=\n"},
      {"an empty value, and separators as characters", "[Default]\nRoots=   \n", "Default", "Roots",
       "/srv/soft;/mnt/apps", "[Default]\nRoots=   /srv/soft;/mnt/apps\n"},
      {"a section typed with a ']' inside", "[Odd]Section]\nKept=1\n", "Odd]Section", "Kept", "2",
       "[Odd]Section]\nKept=2\n"},
  };
  for (const auto& c : cases) {
    // nullopt means the value was refused, so every case here must be accepted.
    std::optional<std::string> written = SetLiteralIniValue(c.text, c.section, c.key, c.value);
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(*written, c.written) << c.name;
    std::optional<std::string> readBack;
    // Later matches overwrite earlier ones, so the last line is the one that counts, as the
    // duplicate-Title case expects.
    for (const IniValue& v : ParseLiteralIni(*written))
      if (v.section == c.section && v.name == c.key) readBack = v.value;
    EXPECT_EQ(readBack, c.value) << c.name;
  }

  // What would not read back the same is not written.
  const IniValue refused[] = {
      {"Default", "Title", "two\nlines"}, {"Default", "Title", " padded"}, {"Default", "a=b", "x"},
      {"Default", ";name", "x"},          {"Default", "#name", "x"},        {" Default", "a", "x"},
      {"Default", "", "x"},
  };
  // Each refused entry would read back differently: a line break splits the line, blanks at the
  // edges of values and section names are trimmed, '=' in a name ends the name early, a leading ;
  // or # makes a comment, and a line with an empty name is skipped.
  for (const IniValue& r : refused)
    EXPECT_FALSE(SetLiteralIniValue("[Default]\n", r.section, r.name, r.value)) << r.section << "/" << r.name;
}

// LiteralValue trims blanks and tabs at both ends, and it gives nullopt for any CR or LF, because
// the value must fit on one line.
TEST(LiteralIni, AValueAsALineHoldsIt) {
  EXPECT_EQ(LiteralValue("  Memo \t"), "Memo");
  EXPECT_EQ(LiteralValue("/srv/soft;/mnt/apps"), "/srv/soft;/mnt/apps");
  EXPECT_EQ(LiteralValue(""), "");
  EXPECT_EQ(LiteralValue("two\nlines"), std::nullopt);
  EXPECT_EQ(LiteralValue("cr\r"), std::nullopt);
}

}  // namespace
}  // namespace ostrel
