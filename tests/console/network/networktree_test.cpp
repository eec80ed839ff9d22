// The network tree as plain data: the image of every (system, state), which
// items are machines and which may be exported, the "Query" branch from
// hand-built "QueryData" files, and what an export collects.
#include <gtest/gtest.h>

#include "console/network/networktree.h"
#include "golden.h"
#include "protocol/codes.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

TEST(TreeImages, SystemAndStateTable) {
  const struct {
    const char* os;
    std::uint16_t state;
    int image;
  } table[] = {
      {"Windows 95", SYS_CLIENT_RUNNING, 1}, {"Windows 95", SYS_UP_NO_CLIENT, 2}, {"Windows 95", SYS_DOWN, 3},
      {"Windows 98", SYS_CLIENT_RUNNING, 4}, {"Windows NT", SYS_UP_NO_CLIENT, 8}, {"Windows 2000", SYS_DOWN, 12},
      {"Windows ME", SYS_CLIENT_RUNNING, 13}, {"Windows XP", SYS_UP_NO_CLIENT, 17}, {"Windows XP", SYS_DOWN, 18},
      // The names are compared exactly: any other is another system.
      {"windows xp", SYS_DOWN, kImageOtherDown}, {"Debian GNU/Linux 12", SYS_UP_NO_CLIENT, kImageOtherUp},
      {"Debian GNU/Linux 12", SYS_CLIENT_RUNNING, kImageOtherRunning}, {"", SYS_DOWN, kImageOtherDown},
      // A state the server never sends shows as down.
      {"Windows 98", 0x1234, 6},
  };
  for (const auto& row : table) EXPECT_EQ(MachineImage(row.os, row.state), row.image) << row.os << " " << row.state;
}

TEST(TreeImages, KindsOfItems) {
  for (int image = 0; image < kTreeImageCount; ++image) {
    const bool machine = (image >= 1 && image <= 20) || image == 23 || image == 24;
    EXPECT_EQ(IsMachineImage(image), machine) << image;
    EXPECT_EQ(CanExport(image), image != kImageQueryRoot) << image;
  }
  auto known = DescribeKnownImage(17);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->system, 5);
  EXPECT_EQ(known->state, SYS_UP_NO_CLIENT);
  EXPECT_FALSE(DescribeKnownImage(19));
}

TEST(NetworkBranch, MachinesSortedUnderTheRoot) {
  TreeNode root = BuildNetworkBranch({{"Pc02", "Windows XP", SYS_DOWN},
                                      {"Beta", "Debian GNU/Linux 12", SYS_CLIENT_RUNNING},
                                      {"Alpha", "Windows 98", SYS_UP_NO_CLIENT}});
  EXPECT_EQ(root.text, "Entire Network");
  EXPECT_EQ(root.image, kImageRoot);
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].text, "Alpha");
  EXPECT_EQ(root.children[0].image, 5);
  EXPECT_EQ(root.children[1].image, kImageOtherRunning);
  EXPECT_EQ(root.children[2].text, "Pc02");
  // Export from the root: every machine, the other system's included.
  EXPECT_EQ(CollectExportNames(root), (std::vector<std::string>{"Alpha", "Beta", "Pc02"}));
  EXPECT_EQ(CollectExportNames(root.children[1]), std::vector<std::string>{"Beta"});
}

// One record of the file: flag, key, length, then the saved query.
Bytes Record(std::uint8_t flag, std::uint16_t key, const Bytes& data) {
  ByteWriter w;
  w.u8(flag).u16(key).u32(static_cast<std::uint32_t>(data.size())).raw(data);
  return w.take();
}

class QueryBranchTest : public testing::StartDirTest {};

TEST_F(QueryBranchTest, SavedQueriesWithTheirMachines) {
  const Bytes lunch = Hex(R"(05 00 "Lunch" 02 00 AA BB 0A 00 "BETA;alpha")");
  const Bytes empty = Hex(R"(04 00 "Apps" 00 00 00 00)");
  Put(kQueryDataFile, Cat({Record(0, 1, lunch), Record(1, 9, Hex("00 00 00")), Record(0, 2, empty)}));
  QueryBranch branch = BuildQueryBranch(KeyedRecordFile(kQueryDataFile));
  EXPECT_TRUE(branch.ok);
  EXPECT_EQ(branch.root.text, "Query");
  EXPECT_EQ(branch.root.image, kImageQueryRoot);
  ASSERT_EQ(branch.root.children.size(), 2u);
  const TreeNode& apps = branch.root.children[0];
  EXPECT_EQ(apps.text, "Apps");
  EXPECT_TRUE(apps.children.empty());
  const TreeNode& query = branch.root.children[1];
  EXPECT_EQ(query.image, kImageSavedQuery);
  ASSERT_EQ(query.children.size(), 2u);
  EXPECT_EQ(query.children[0].text, "Alpha");
  EXPECT_EQ(query.children[1].text, "Beta");
  EXPECT_EQ(query.children[1].image, kImageQueryMachine);
  EXPECT_EQ(CollectExportNames(query), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(CollectExportNames(branch.root).empty());
}

TEST_F(QueryBranchTest, MissingFileIsAnEmptyBranch) {
  QueryBranch branch = BuildQueryBranch(KeyedRecordFile(kQueryDataFile));
  EXPECT_TRUE(branch.ok);
  EXPECT_TRUE(branch.root.children.empty());
}

TEST_F(QueryBranchTest, ACutRecordStopsWithWhatWasBuilt) {
  const Bytes good = Hex(R"(01 00 "A" 00 00 02 00 "x;")");
  const Bytes cut = Hex(R"(01 00 "B" 00 00 09 00 "y;")");  // the result runs past the record
  Put(kQueryDataFile, Cat({Record(0, 1, good), Record(0, 2, cut), Record(0, 3, good)}));
  QueryBranch branch = BuildQueryBranch(KeyedRecordFile(kQueryDataFile));
  EXPECT_FALSE(branch.ok);
  ASSERT_EQ(branch.root.children.size(), 1u);
  EXPECT_EQ(branch.root.children[0].children[0].text, "X");

  Put(kQueryDataFile, Cat({Record(0, 1, good), Bytes{0, 2, 0, 0x40, 0, 0, 0, 1}}));  // a record cut by the file's end
  branch = BuildQueryBranch(KeyedRecordFile(kQueryDataFile));
  EXPECT_FALSE(branch.ok);
  EXPECT_TRUE(branch.root.children.empty());  // a corrupt file counts nothing
}

}  // namespace
}  // namespace ostrel
