// The profile's ini text: values read as typed, and written back the same.
#include "console/core/literalini.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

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
       "\xEF\xBB\xBF; comment\n# comment\nTop=1\nno equals\n=x\n[Path\nAfter=2\n[Path]\nkldft=/usr/bin/x\nEmpty=",
       {{"", "Top", "1"}, {"", "After", "2"}, {"Path", "kldft", "/usr/bin/x"}, {"Path", "Empty", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLiteralIni(c.text), c.values) << c.name;
}

TEST(LiteralIni, WrittenTextReadsBackTheSame) {
  std::vector<IniValue> values = {{"Default", "RemoteInstallRoots", "/srv/soft;/mnt/apps"},
                                  {"CmdLineParam", "SplashScreen", "Show"},
                                  {"", "Top", "a,b"},
                                  {"Default", "RemoteInstallShares", "\\\\fs\\soft=/srv/soft"},
                                  {"Default", "Title", ""}};
  std::optional<std::string> text = FormatLiteralIni(values);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "Top=a,b\n"
            "\n[Default]\nRemoteInstallRoots=/srv/soft;/mnt/apps\nRemoteInstallShares=\\\\fs\\soft=/srv/soft\nTitle=\n"
            "\n[CmdLineParam]\nSplashScreen=Show\n");
  std::vector<IniValue> grouped = {values[2], values[0], values[3], values[4], values[1]};
  EXPECT_EQ(ParseLiteralIni(*text), grouped);

  // A section typed with a "]" inside reads up to its last one, and is written back so.
  const std::vector<IniValue> odd = ParseLiteralIni("[Odd]Section]\nKept=1\n");
  ASSERT_EQ(odd, (std::vector<IniValue>{{"Odd]Section", "Kept", "1"}}));
  ASSERT_TRUE(FormatLiteralIni(odd));
  EXPECT_EQ(ParseLiteralIni(*FormatLiteralIni(odd)), odd);

  // What would not read back the same is not written.
  const std::vector<IniValue> refused[] = {
      {{"Default", "Title", "two\nlines"}}, {{"Default", "Title", " padded"}}, {{"Default", "a=b", "x"}},
      {{"Default", ";name", "x"}},          {{" Default", "a", "x"}},         {{"Default", "", "x"}},
  };
  for (const auto& r : refused) EXPECT_FALSE(FormatLiteralIni(r)) << r[0].section << "/" << r[0].name;
}

TEST(LiteralIni, AValueAsALineHoldsIt) {
  EXPECT_EQ(LiteralValue("  Memo \t"), "Memo");
  EXPECT_EQ(LiteralValue("/srv/soft;/mnt/apps"), "/srv/soft;/mnt/apps");
  EXPECT_EQ(LiteralValue(""), "");
  EXPECT_EQ(LiteralValue("two\nlines"), std::nullopt);
  EXPECT_EQ(LiteralValue("cr\r"), std::nullopt);
}

}  // namespace
}  // namespace ostrel
