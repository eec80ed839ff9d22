// PC-name lists: one splitter and one form for every list the console shows.
#include "console/core/pclist.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Names = std::vector<std::string>;

TEST(PcList, SplitSkipsEmptyNamesAndKeepsALastNameWithoutItsSemicolon) {
  const struct {
    const char* list;
    Names names;
  } cases[] = {
      {"", {}},
      {";", {}},
      {"pc1;pc2;", {"pc1", "pc2"}},
      {"pc1;pc2", {"pc1", "pc2"}},
      {";pc1;;pc2;", {"pc1", "pc2"}},
      {" pc1 ; pc2 ;", {"pc1", "pc2"}},
      {"pc1; ;", {"pc1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPcList(c.list), c.names) << c.list;
}

TEST(PcList, TerminatedFormAndDisplayNames) {
  EXPECT_EQ(TerminatePcList(""), "");
  EXPECT_EQ(TerminatePcList("pc1;pc2"), "pc1;pc2;");
  EXPECT_EQ(TerminatePcList("pc1;pc2;"), "pc1;pc2;");
  EXPECT_EQ(TerminatePcList("pc1;;;pc2"), "pc1;pc2;");
  EXPECT_EQ(DisplayPcName("PC1"), "Pc1");
  EXPECT_EQ(DisplayPcName("reception"), "Reception");
  EXPECT_EQ(DisplayPcName("\xc9TAGE"), "\xc9tage");  // ASCII only: a Windows-1252 letter stays
  EXPECT_EQ(DisplayPcName(""), "");
  EXPECT_EQ(DisplayPcNames(";PC2;; alpha "), (Names{"Pc2", "Alpha"}));
}

}  // namespace
}  // namespace ostrel
